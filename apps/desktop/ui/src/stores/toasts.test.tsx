import { act, fireEvent, render, screen } from '@testing-library/react';
import { useEffect } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { ToastStack } from '../components/ToastStack';
import { toastKinds, toastTexts } from '../test/fixtures';
import { ToastProvider, useToast, type ShowToast } from './toasts';

// The toast function of the rendered provider, handed out once the probe has rendered.
let show: ShowToast = () => {};
function Grab() {
  const toast = useToast();
  useEffect(() => {
    show = toast;
  });
  return null;
}

describe('toasts', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('keeps at most four, newest last, each for its own 3 s', () => {
    render(
      <ToastProvider>
        <Grab />
        <ToastStack />
      </ToastProvider>,
    );
    act(() => show('one'));
    act(() => vi.advanceTimersByTime(1000));
    act(() => {
      for (const m of ['two', 'three', 'four', 'five']) show(m);
    });
    // The fifth pushes the first out at once.
    expect(toastTexts()).toEqual(['two', 'three', 'four', 'five']);
    act(() => vi.advanceTimersByTime(2999));
    expect(toastTexts()).toEqual(['two', 'three', 'four', 'five']);
    act(() => vi.advanceTimersByTime(1));
    expect(toastTexts()).toEqual([]);
  });

  it('defaults to info; the action runs and removes its toast at once', () => {
    const onClick = vi.fn();
    render(
      <ToastProvider>
        <Grab />
        <ToastStack />
      </ToastProvider>,
    );
    act(() => {
      show('plain');
      show('done', 'success', { label: 'Library health', onClick });
      show('bad', 'error');
    });
    expect(toastKinds()).toEqual(['info', 'success', 'error']);
    fireEvent.click(screen.getByRole('button', { name: 'Library health' }));
    expect(onClick).toHaveBeenCalledOnce();
    expect(toastTexts()).toEqual(['plain', 'bad']);
  });

  it('drops toasts raised before the toast area exists', () => {
    const view = render(
      <ToastProvider>
        <Grab />
      </ToastProvider>,
    );
    act(() => show('too early'));
    view.rerender(
      <ToastProvider>
        <Grab />
        <ToastStack />
      </ToastProvider>,
    );
    expect(toastTexts()).toEqual([]);
    act(() => show('in time'));
    expect(toastTexts()).toEqual(['in time']);
  });
});
