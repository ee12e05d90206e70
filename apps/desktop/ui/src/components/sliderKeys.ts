// The keys of a slider (the seek bar, the volume), as a pure decision so it can be tested
// without a DOM tree: the arrow keys move by a step, Page Up and Page Down by a page, Home and
// End to the ends.
import type { GridKey } from './gridKeys';

/** A key with its modifiers, as the grids read it too. */
export type SliderKey = GridKey;

export interface SliderRange {
  min: number;
  max: number;
  step: number;
  /** What Page Up and Page Down move by. */
  page: number;
}

/**
 * The value a key moves a slider to from `value`, kept inside the range; null when the key is
 * not the slider's. With Ctrl, ⌘, Alt or Shift a key means something else (Ctrl with an arrow
 * skips a track), so the slider leaves it alone.
 */
export function sliderKey(e: SliderKey, value: number, { min, max, step, page }: SliderRange): number | null {
  if (e.ctrlKey || e.metaKey || e.altKey || e.shiftKey) return null;
  const to = (v: number) => Math.min(max, Math.max(min, v));
  switch (e.key) {
    case 'ArrowRight':
    case 'ArrowUp':
      return to(value + step);
    case 'ArrowLeft':
    case 'ArrowDown':
      return to(value - step);
    case 'PageUp':
      return to(value + page);
    case 'PageDown':
      return to(value - page);
    case 'Home':
      return min;
    case 'End':
      return max;
    default:
      return null;
  }
}
