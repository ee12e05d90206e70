import { useLayoutEffect, useRef, useState, type FocusEvent, type KeyboardEvent, type RefObject } from 'react';
import { gridMove, nearestControl } from './gridKeys';
import { scrollParent } from './useWindow';

// What in a row can take the focus, in the row's order (a view's own buttons included).
const CONTROLS = 'input, button, select, a[href]';
const rowControls = (row: HTMLElement) => [...row.querySelectorAll<HTMLElement>(CONTROLS)];
const canFocus = (el: HTMLElement) => !(el as HTMLButtonElement).disabled;

export interface GridKeysOptions {
  /** The element that holds the rows; each row carries the `data-row` of `rowProps`. */
  body: RefObject<HTMLElement | null>;
  count: number;
  /** Every row's height: a row that is not rendered is scrolled to by it. */
  rowHeight: number;
  /** The rows rendered, [first, last); all of them when the list is not windowed. */
  first?: number;
  last?: number;
  /** Measures the rendered rows again after a scroll made here. */
  update?: () => void;
  /** Enter on a row itself (not on one of its controls). */
  onEnter?: (row: number) => void;
  /** False leaves the rows and their controls as they are: no tab stop, no keys. */
  enabled?: boolean;
}

/** What a row element carries: its place, and whether it is the list's tab stop. */
export interface GridRowProps {
  'data-row': number;
  tabIndex: number;
}

export interface GridKeys {
  rowProps(row: number): GridRowProps;
  onKeyDown(e: KeyboardEvent<HTMLElement>): void;
  onFocus(e: FocusEvent<HTMLElement>): void;
  /** Focuses a row (control -1) or one of its controls; a row far from the rendered ones is scrolled to first. */
  focusRow(row: number, control?: number): void;
  /** Focuses the tab-stop row; false when it is not rendered. */
  focusTabStop(): boolean;
}

/**
 * A list of rows as one tab stop: the stop is a row, Up, Down, Page Up, Page Down, Home and End
 * move between rows, Left and Right between a row and its controls (which leave the tab order), so
 * Tab passes the whole list at once. A click or a Tab into a row makes it the stop.
 */
export function useGridKeys({ body, count, rowHeight, first = 0, last = count, update, onEnter, enabled = true }: GridKeysOptions): GridKeys {
  const [tabRow, setTabRow] = useState(0);
  // A focus move that waits for its row to render.
  const pendingFocus = useRef<{ row: number; control: number } | null>(null);
  // The tab stop stays on a rendered row, or Tab would pass the list by.
  const tabStop = tabRow >= first && tabRow < last ? tabRow : first;

  // Focuses a row (control -1) or one of its controls; false while the row is not rendered.
  const focusSpot = (row: number, control: number): boolean => {
    const el = body.current?.querySelector<HTMLElement>(`[data-row="${row}"]`);
    if (!el) return false;
    const controls = rowControls(el);
    const at = nearestControl(controls.map(canFocus), control);
    (at < 0 ? el : controls[at]).focus({ preventScroll: true });
    el.scrollIntoView?.({ block: 'nearest' });
    return true;
  };
  const focusRow = (row: number, control = -1) => {
    setTabRow(row);
    if (focusSpot(row, control)) return;
    pendingFocus.current = { row, control };
    const el = body.current;
    const pane = scrollParent(el);
    if (!el || !pane) return;
    const top = el.getBoundingClientRect().top + row * rowHeight;
    const view = pane.getBoundingClientRect();
    if (top < view.top) pane.scrollTop -= view.top - top;
    else if (top + rowHeight > view.bottom) pane.scrollTop += top + rowHeight - view.bottom;
    update?.();
  };
  // Only the tab-stop row is in the tab order; the controls inside rows are reached with the
  // arrow keys. Then the move's own render has the row, or the row cannot be scrolled to: tried
  // once either way, so a later render never pulls the focus back to it.
  useLayoutEffect(() => {
    if (!enabled) return;
    body.current?.querySelectorAll<HTMLElement>(CONTROLS).forEach((c) => {
      if (c.tabIndex !== -1) c.tabIndex = -1;
    });
    const wanted = pendingFocus.current;
    pendingFocus.current = null;
    if (wanted) focusSpot(wanted.row, wanted.control);
  });

  const onKeyDown = (e: KeyboardEvent<HTMLElement>) => {
    if (!enabled) return;
    const target = e.target as HTMLElement;
    const rowEl = target.closest<HTMLElement>('[data-row]');
    if (!rowEl || !body.current?.contains(rowEl)) return;
    const row = Number(rowEl.dataset.row);
    if (target === rowEl && e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
      if (!onEnter) return;
      e.preventDefault();
      onEnter(row);
      return;
    }
    const controls = rowControls(rowEl);
    const control = target === rowEl ? -1 : controls.indexOf(target);
    if (target !== rowEl && control < 0) return;
    const page = Math.max(1, Math.floor((scrollParent(body.current)?.clientHeight ?? window.innerHeight) / rowHeight) - 1);
    const next = gridMove(e, { row, control }, { rows: count, page, controls: controls.map(canFocus) });
    if (!next) return;
    e.preventDefault();
    focusRow(next.row, next.control);
  };
  const onFocus = (e: FocusEvent<HTMLElement>) => {
    if (!enabled) return;
    const row = (e.target as HTMLElement).closest<HTMLElement>('[data-row]')?.dataset.row;
    if (row !== undefined) setTabRow(Number(row));
  };

  return {
    rowProps: (row) => ({ 'data-row': row, tabIndex: enabled && row === tabStop ? 0 : -1 }),
    onKeyDown,
    onFocus,
    focusRow,
    focusTabStop: () => focusSpot(tabStop, -1),
  };
}
