import { describe, expect, it } from 'vitest';
import { windowSpan } from './useWindow';

describe('window span', () => {
  it.each([
    { name: 'nothing measured: a first screenful', args: [5000, 0, 0, 40], want: [0, 60] },
    { name: 'short lists whole', args: [10, 0, 800, 40], want: [0, 10] },
    { name: 'at the top: the viewport and spare rows', args: [5000, 0, 400, 40], want: [0, 18] },
    { name: 'scrolled: spare rows either side', args: [5000, 4000, 400, 40], want: [92, 118] },
    { name: 'at the end', args: [100, 3800, 400, 40], want: [87, 100] },
    { name: 'rows of their own heights', args: [4, 100, 50, [0, 20, 120, 130, 200]], want: [0, 4] },
  ] as const)('$name', ({ args: [count, scrolled, viewport, rows], want }) => expect(windowSpan(count, scrolled, viewport, rows)).toEqual(want));

  it('opens at the end of a list that starts there', () => expect(windowSpan(500, 0, 0, 30, 8, true)).toEqual([440, 500]));

  // The track table: 52 px rows.
  it.each([
    { count: 100000, past: 0, view: 520, want: [0, 18] },
    { count: 100000, past: 52000, view: 520, want: [992, 1018] },
    { count: 20, past: 0, view: 5200, want: [0, 20] },
    { count: 100000, past: 0, view: 0, want: [0, 60] },
  ])('table window of $count rows at $past', ({ count, past, view, want }) => expect(windowSpan(count, past, view, 52)).toEqual(want));
});
