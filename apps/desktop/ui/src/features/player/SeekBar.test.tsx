import { act, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi, type Mock } from 'vitest';
import { SEEK_PAGE, SEEK_STEP, SeekBar } from './SeekBar';

// jsdom lays nothing out: give the track a 200 px box from x = 100.
function renderBar(position: number, duration: number, onSeek: Mock<(secs: number) => void | Promise<boolean>> = vi.fn()) {
  const view = render(<SeekBar position={position} duration={duration} onSeek={onSeek} />);
  const slider = screen.getByRole('slider', { name: 'Seek' });
  slider.getBoundingClientRect = () => ({ left: 100, width: 200, top: 0, height: 3, right: 300, bottom: 3, x: 100, y: 0, toJSON: () => ({}) });
  // The fill's share of the track, and where the knob sits on it.
  const fill = () => (view.container.querySelector('.cv-progress-fill') as HTMLElement).style.transform;
  const knob = () => (view.container.querySelector('.cv-progress-knob') as HTMLElement).style.left;
  return { onSeek, slider, fill, knob, view };
}

describe('seek bar', () => {
  it.each([
    { position: 30, duration: 120, fill: 'scaleX(0.25)', knob: '25%', now: '30', max: '120', times: ['0:30', '2:00'] },
    { position: 200, duration: 120, fill: 'scaleX(1)', knob: '100%', now: '200', max: '120', times: ['3:20', '2:00'] },
    { position: 5, duration: 0, fill: 'scaleX(0)', knob: '0%', now: '5', max: '0', times: ['0:05', '0:00'] },
    { position: 3725, duration: -1, fill: 'scaleX(0)', knob: '0%', now: '3725', max: '0', times: ['1:02:05', '0:00'] },
  ])('at $position of $duration', ({ position, duration, fill: want, knob: at, now, max, times }) => {
    const { slider, fill, knob, view } = renderBar(position, duration);
    expect(fill()).toBe(want);
    expect(knob()).toBe(at);
    expect(slider.getAttribute('aria-valuenow')).toBe(now);
    expect(slider.getAttribute('aria-valuemax')).toBe(max);
    expect([...view.container.querySelectorAll('.cv-progress-times span')].map((s) => s.textContent)).toEqual(times);
  });

  it.each([
    { name: 'a click without movement seeks to the point', moves: [], at: 150, want: 25 },
    { name: 'a drag seeks once, where it ends', moves: [200, 250], at: 250, want: 75 },
    { name: 'beyond the right edge clamps to the duration', moves: [500], at: 500, want: 100 },
    { name: 'beyond the left edge clamps to 0', moves: [0], at: 0, want: 0 },
  ])('$name', ({ moves, at, want }) => {
    const { onSeek, slider } = renderBar(10, 100);
    fireEvent.pointerDown(slider, { clientX: moves.length ? 150 : at, pointerId: 1 });
    for (const x of moves) fireEvent.pointerMove(slider, { clientX: x, pointerId: 1 });
    fireEvent.pointerUp(slider, { clientX: at, pointerId: 1 });
    expect(onSeek.mock.calls).toEqual([[want]]);
  });

  it('holds the drag value while positions arrive, then follows the player again', () => {
    const { slider, fill, view, onSeek } = renderBar(10, 100);
    fireEvent.pointerDown(slider, { clientX: 250, pointerId: 1 });
    view.rerender(<SeekBar position={40} duration={100} onSeek={onSeek} />);
    expect(fill()).toBe('scaleX(0.75)');
    fireEvent.pointerUp(slider, { clientX: 250, pointerId: 1 });
    expect(fill()).toBe('scaleX(0.4)');
  });

  it('ignores the pointer while nothing has a duration', () => {
    const { onSeek, slider } = renderBar(0, 0);
    fireEvent.pointerDown(slider, { clientX: 150, pointerId: 1 });
    fireEvent.pointerUp(slider, { clientX: 150, pointerId: 1 });
    expect(onSeek).not.toHaveBeenCalled();
  });

  describe('by keys', () => {
    const value = (slider: HTMLElement) => [slider.getAttribute('aria-valuenow'), slider.getAttribute('aria-valuetext')];

    it('is in the tab order, says the time, and seeks by step, page and to either end', () => {
      const { slider, onSeek } = renderBar(60, 200);
      expect(slider.tabIndex).toBe(0);
      expect(value(slider)).toEqual(['60', '1:00 of 3:20']);
      fireEvent.keyDown(slider, { key: 'End' });
      fireEvent.keyDown(slider, { key: 'Home' });
      expect(onSeek.mock.calls).toEqual([[200], [0]]);
    });

    it('adds keys up while the player has not reported the new position yet', async () => {
      const answers: ((ok: boolean) => void)[] = [];
      const onSeek = vi.fn(() => new Promise<boolean>((resolve) => answers.push(resolve)));
      const { slider, view } = renderBar(60, 200, onSeek);
      fireEvent.keyDown(slider, { key: 'ArrowRight' });
      fireEvent.keyDown(slider, { key: 'ArrowRight' });
      fireEvent.keyDown(slider, { key: 'PageUp' });
      expect(onSeek.mock.calls).toEqual([[60 + SEEK_STEP], [60 + 2 * SEEK_STEP], [60 + 2 * SEEK_STEP + SEEK_PAGE]]);
      expect(value(slider)).toEqual(['100', '1:40 of 3:20']);
      // A position from before the seeks changes nothing; once they are answered, the next one stands.
      view.rerender(<SeekBar position={61} duration={200} onSeek={onSeek} />);
      expect(value(slider)[0]).toBe('100');
      await act(async () => answers.forEach((answer) => answer(true)));
      view.rerender(<SeekBar position={100.4} duration={200} onSeek={onSeek} />);
      expect(value(slider)[0]).toBe('100');
      view.rerender(<SeekBar position={101} duration={200} onSeek={onSeek} />);
      expect(value(slider)[0]).toBe('101');
    });

    it('goes back to the player’s position when the seek fails', async () => {
      const { slider } = renderBar(60, 200, vi.fn(async () => false));
      await act(async () => fireEvent.keyDown(slider, { key: 'ArrowLeft' }));
      expect(value(slider)[0]).toBe('60');
    });

    it('leaves the keys alone while nothing has a duration, and Ctrl with an arrow to the frame', () => {
      const { slider, onSeek, view } = renderBar(0, 0);
      expect(slider.getAttribute('aria-disabled')).toBe('true');
      fireEvent.keyDown(slider, { key: 'End' });
      view.unmount();
      const other = renderBar(10, 100);
      fireEvent.keyDown(other.slider, { key: 'ArrowRight', ctrlKey: true });
      expect([onSeek.mock.calls, other.onSeek.mock.calls]).toEqual([[], []]);
    });
  });
});
