import { useCallback, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { flushSync } from 'react-dom';

// Rows put in the page before anything is measured (hidden, or no layout yet): about a screenful.
const UNMEASURED_ROWS = 60;

/** Every row's height, or the top of each row followed by the list's height (rows of their own heights). */
export type RowHeights = number | readonly number[];

/** The row at `y`: the last one whose top is at or above it. */
export function rowAt(rows: RowHeights, count: number, y: number): number {
  if (typeof rows === 'number') return Math.floor(y / rows);
  let lo = 0;
  let hi = count - 1;
  while (lo < hi) {
    const mid = (lo + hi + 1) >> 1;
    if (rows[mid] <= y) lo = mid;
    else hi = mid - 1;
  }
  return Math.max(0, lo);
}

/** How many rows start above `y`. */
function rowsAbove(rows: RowHeights, count: number, y: number): number {
  if (typeof rows === 'number') return Math.ceil(y / rows);
  let lo = 0;
  let hi = count;
  while (lo < hi) {
    const mid = (lo + hi) >> 1;
    if (rows[mid] < y) lo = mid + 1;
    else hi = mid;
  }
  return lo;
}

/**
 * The rows [first, last) to render for a viewport `viewport` px high whose top edge is
 * `scrolledPast` px into the list, with `spare` rows either side. Before a measurement, the
 * first (or, for a list that opens at its end, the last) screenful.
 */
export function windowSpan(count: number, scrolledPast: number, viewport: number, rows: RowHeights, spare = 8, fromEnd = false): [number, number] {
  if (viewport <= 0) return fromEnd ? [Math.max(0, count - UNMEASURED_ROWS), count] : [0, Math.min(count, UNMEASURED_ROWS)];
  const first = Math.max(0, rowAt(rows, count, scrolledPast) - spare);
  const last = Math.min(count, rowsAbove(rows, count, scrolledPast + viewport) + spare);
  return [Math.min(first, last), last];
}

const SCROLLS = new Set(['auto', 'scroll', 'overlay']);

/**
 * The element a list scrolls in: the first ancestor that scrolls vertically and is bounded in
 * height (its content is taller than it), or null for the window. An ancestor that only grows
 * with its content does not count, even with overflow set: `overflow-x: auto` alone makes
 * overflow-y auto too, and a table that scrolls sideways would otherwise be taken for the pane.
 */
export function scrollParent(node: HTMLElement | null): HTMLElement | null {
  for (let p = node?.parentElement ?? null; p; p = p.parentElement) {
    if (SCROLLS.has(getComputedStyle(p).overflowY) && p.scrollHeight > p.clientHeight) return p;
  }
  return null;
}

export interface WindowOptions {
  count: number;
  rows: RowHeights;
  /** Rows rendered beyond each edge of the viewport. */
  spare?: number;
  /** Before the first measurement the last rows are rendered, for a list that opens at its end. */
  fromEnd?: boolean;
  /** The element the list scrolls in, when the list renders it with the body at the top of its content. */
  scroller?: RefObject<HTMLElement | null>;
  /** Measured again when this changes (a tab shown again). */
  shown?: boolean;
}

export interface ListWindow {
  first: number;
  last: number;
  /** Measures again now: for a list that moved its own scroller (not waiting for the scroll event). */
  update(): void;
}

/**
 * The span of rows of a list body in view, so a list of thousands puts only a screenful in the
 * page. Measured again on scroll, on resize, and whenever the rows or `shown` change.
 */
export function useWindow(body: RefObject<HTMLElement | null>, { count, rows, spare = 8, fromEnd = false, scroller, shown = true }: WindowOptions): ListWindow {
  const [span, setSpan] = useState<[number, number]>(() => windowSpan(count, 0, 0, rows, spare, fromEnd));
  const measure = useRef<() => void>(() => undefined);
  // The span last asked for, so a scroll that keeps it renders nothing.
  const asked = useRef(span);

  useLayoutEffect(() => {
    const el = body.current;
    const own = scroller?.current ?? null;
    const pane = own ?? scrollParent(el);
    const next = () => {
      if (!el) return null;
      const viewport = pane ? pane.clientHeight : window.innerHeight;
      const scrolledPast = own ? own.scrollTop : (pane ? pane.getBoundingClientRect().top : 0) - el.getBoundingClientRect().top;
      const span = windowSpan(count, Math.max(0, scrolledPast), viewport, rows, spare, fromEnd);
      const old = asked.current;
      if (old[0] === span[0] && old[1] === span[1]) return null;
      asked.current = span;
      return span;
    };
    const onChange = () => {
      const span = next();
      if (span) setSpan(span);
    };
    // Scroll and resize events come in the steps of the frame they change, before its paint:
    // the rows are rendered then, or the frame would show the pane without them.
    const onMove = () => {
      const span = next();
      if (span) flushSync(() => setSpan(span));
    };
    measure.current = onChange;
    onChange();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener('scroll', onMove, { passive: true });
    window.addEventListener('resize', onMove);
    return () => {
      target.removeEventListener('scroll', onMove);
      window.removeEventListener('resize', onMove);
    };
  }, [body, scroller, count, rows, spare, fromEnd, shown]);

  const update = useCallback(() => measure.current(), []);
  // The span is measured after rendering, so it may still cover rows of a longer, earlier list.
  return { first: Math.min(span[0], count), last: Math.min(span[1], count), update };
}
