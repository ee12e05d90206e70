// Keyboard movement in a table that works as a grid (the track table, the Soulseek tables, the
// queue), as a pure decision so it can be tested without a DOM tree. The table is one tab stop:
// a row takes the focus, and the controls inside a row (checkbox, play button, stars, …) are
// reached with the arrow keys.

/** A place in the table: a display row, and a control of it by position, or -1 for the row itself. */
export interface GridSpot {
  row: number;
  control: number;
}

export interface GridKey {
  key: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

export interface GridSize {
  rows: number;
  /** Rows that one Page Up or Page Down moves by. */
  page: number;
  /** Whether each control of the current row can take the focus, in the row's order. */
  controls: readonly boolean[];
}

const clampRow = (row: number, rows: number) => Math.max(0, Math.min(rows - 1, row));

/**
 * Where a key moves the focus from `at`, or null when the key is not the table's: Ctrl or ⌘ with
 * a Left or Right Arrow skips tracks, and Shift or Alt with a key means something else elsewhere.
 * Up and Down keep the column; on a row, Home and End go to the first and last row, on a
 * control to the start and end of its row; Ctrl with Home or End goes to the first or last row.
 */
export function gridMove(e: GridKey, at: GridSpot, size: GridSize): GridSpot | null {
  if (e.altKey || e.shiftKey || size.rows === 0) return null;
  const mod = e.ctrlKey || e.metaKey;
  const to = (row: number, control = at.control): GridSpot => ({ row: clampRow(row, size.rows), control });
  if (mod) {
    if (e.key === 'Home') return to(0);
    if (e.key === 'End') return to(size.rows - 1);
    return null;
  }
  switch (e.key) {
    case 'ArrowDown':
      return to(at.row + 1);
    case 'ArrowUp':
      return to(at.row - 1);
    case 'PageDown':
      return to(at.row + size.page);
    case 'PageUp':
      return to(at.row - size.page);
    case 'Home':
      return at.control < 0 ? to(0) : to(at.row, -1);
    case 'End': {
      if (at.control < 0) return to(size.rows - 1);
      const last = size.controls.lastIndexOf(true);
      return to(at.row, last < 0 ? at.control : last);
    }
    case 'ArrowRight': {
      const next = size.controls.findIndex((ok, i) => ok && i > at.control);
      return next < 0 ? at : to(at.row, next);
    }
    case 'ArrowLeft': {
      if (at.control < 0) return at;
      let prev = at.control - 1;
      while (prev >= 0 && !size.controls[prev]) prev--;
      return to(at.row, prev);
    }
    default:
      return null;
  }
}

/**
 * The control to focus at position `want` of a row: that one when it can take the focus, else the
 * nearest one after it, else before it; -1 (the row) when none can.
 */
export function nearestControl(controls: readonly boolean[], want: number): number {
  if (want < 0) return -1;
  for (let i = want; i < controls.length; i++) if (controls[i]) return i;
  for (let i = Math.min(want, controls.length) - 1; i >= 0; i--) if (controls[i]) return i;
  return -1;
}

/**
 * The next item of a menu from `at` for a key, wrapping around; null when the key is not a move.
 * A menu moves with Down and Up, a row of tabs (`horizontal`) with Right and Left.
 */
export function menuMove(key: string, at: number, count: number, horizontal = false): number | null {
  if (count === 0) return null;
  const next = horizontal ? 'ArrowRight' : 'ArrowDown';
  const prev = horizontal ? 'ArrowLeft' : 'ArrowUp';
  switch (key) {
    case next:
      return at < 0 ? 0 : (at + 1) % count;
    case prev:
      return at < 0 ? count - 1 : (at - 1 + count) % count;
    case 'Home':
      return 0;
    case 'End':
      return count - 1;
    default:
      return null;
  }
}
