import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { placeTip, TIP_DELAY_MS, Tooltips } from './Tooltips';

describe('tooltips', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  let setShown: (on: boolean) => void = () => {};
  function Page() {
    const [on, setOn] = useState(true);
    setShown = setOn;
    return (
      <>
        {on && (
          <button type="button" aria-label="Stop" data-tip="Stop playback">
            ■
          </button>
        )}
        <span data-testid="elsewhere">x</span>
        <Tooltips />
      </>
    );
  }
  const tip = () => document.querySelector('[role="tooltip"]')?.textContent ?? null;
  const rest = async () => {
    fireEvent.pointerOver(screen.getByLabelText('Stop'));
    await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS));
  };

  it('shows the tip once the pointer rests, not before', async () => {
    render(<Page />);
    fireEvent.pointerOver(screen.getByText('■'));
    await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS - 1));
    expect(tip()).toBeNull();
    await act(async () => void vi.advanceTimersByTime(1));
    expect(tip()).toBe('Stop playback');
  });

  it.each<{ name: string; go: () => void | Promise<void> }>([
    { name: 'the pointer leaves', go: () => void fireEvent.pointerOut(screen.getByLabelText('Stop'), { relatedTarget: screen.getByTestId('elsewhere') }) },
    { name: 'the element is pressed', go: () => void fireEvent.pointerDown(screen.getByLabelText('Stop')) },
    { name: 'the page scrolls', go: () => void fireEvent.scroll(screen.getByTestId('elsewhere')) },
    { name: 'the element goes', go: () => act(async () => setShown(false)) },
    {
      name: 'the element moves',
      go: async () => {
        const moved = { left: 40, top: 90, width: 20, height: 20, right: 60, bottom: 110, x: 40, y: 90, toJSON: () => ({}) } as DOMRect;
        vi.spyOn(screen.getByLabelText('Stop'), 'getBoundingClientRect').mockReturnValue(moved);
        await act(async () => screen.getByTestId('elsewhere').setAttribute('data-x', '1'));
      },
    },
  ])('hides the tip when $name', async ({ go }) => {
    render(<Page />);
    await rest();
    expect(tip()).toBe('Stop playback');
    await go();
    expect(tip()).toBeNull();
  });

  it('keeps the tip while the page changes around its element', async () => {
    render(<Page />);
    await rest();
    await act(async () => screen.getByTestId('elsewhere').setAttribute('data-x', '1'));
    expect(tip()).toBe('Stop playback');
  });

  describe('with a modal dialog', () => {
    let setDialog: (on: boolean) => void = () => {};
    function WithDialog({ open }: { open: boolean }) {
      const [on, setOn] = useState(open);
      setDialog = setOn;
      return (
        <>
          <Page />
          {on && (
            <div role="dialog" aria-modal="true">
              <button type="button" aria-label="Inside" data-tip="Inside tip">
                i
              </button>
            </div>
          )}
        </>
      );
    }

    it('hides a shown tip when a dialog opens', async () => {
      render(<WithDialog open={false} />);
      await rest();
      expect(tip()).toBe('Stop playback');
      await act(async () => setDialog(true));
      expect(tip()).toBeNull();
    });

    it('shows no tip for what lies behind an open dialog, nor one that was pending when it opened', async () => {
      render(<WithDialog open={false} />);
      fireEvent.pointerOver(screen.getByLabelText('Stop'));
      await act(async () => setDialog(true));
      await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS));
      expect(tip()).toBeNull();
      await rest();
      expect(tip()).toBeNull();
    });

    it("shows the tips of the dialog's own elements", async () => {
      render(<WithDialog open />);
      fireEvent.pointerOver(screen.getByLabelText('Inside'));
      await act(async () => void vi.advanceTimersByTime(TIP_DELAY_MS));
      expect(tip()).toBe('Inside tip');
    });
  });

  it('shows no tip while a menu is open', async () => {
    render(
      <>
        <Page />
        <div role="menu" />
      </>,
    );
    await rest();
    expect(tip()).toBeNull();
  });
});

describe('tip placement', () => {
  const view = { width: 1000, height: 700 };
  const size = { width: 100, height: 24 };
  it.each([
    { name: 'centred above', anchor: { left: 500, top: 300, width: 20, height: 20 }, want: { left: 460, top: 270 } },
    { name: 'kept inside the right edge', anchor: { left: 980, top: 300, width: 20, height: 20 }, want: { left: 892, top: 270 } },
    { name: 'kept inside the left edge', anchor: { left: 0, top: 300, width: 20, height: 20 }, want: { left: 8, top: 270 } },
    { name: 'below without room above', anchor: { left: 500, top: 10, width: 20, height: 20 }, want: { left: 460, top: 36 } },
  ])('$name', ({ anchor, want }) => {
    expect(placeTip(anchor, size, view)).toEqual(want);
  });
});
