import { Fragment, useLayoutEffect, useRef, useState, type Key, type ReactNode } from 'react';
import { useLatest } from './useLatest';
import { useWindow } from './useWindow';

/** How a grid class is styled: used until the page has laid the grid out (and where it cannot, as in tests). */
export interface GridStyle {
  /** The least width of a column (`minmax(…, 1fr)` of its auto-filled template). */
  minColumn: number;
  gap: number;
  /** An item's height at a column's width, before one is measured. */
  itemHeight: (columnWidth: number) => number;
}

interface Shape {
  columns: number;
  /** From the top of one row of items to the top of the next. */
  pitch: number;
}

/**
 * The laid-out grid's columns and row pitch: from its template and its first item once both
 * are there, else from the styled sizes; one column when the grid has no width (not laid out).
 */
export function gridShape(grid: HTMLElement, styled: GridStyle): Shape {
  const width = grid.clientWidth;
  const style = getComputedStyle(grid);
  const gap = parseFloat(style.rowGap);
  const rowGap = Number.isFinite(gap) ? gap : styled.gap;
  // Laid out, the template names one length per column.
  const tracks = style.gridTemplateColumns.split(/\s+/).filter((t) => /^[\d.]+px$/.test(t)).length;
  const columns = tracks > 0 ? tracks : Math.max(1, Math.floor((width + styled.gap) / (styled.minColumn + styled.gap)));
  const first = grid.firstElementChild;
  const height = first ? first.getBoundingClientRect().height : 0;
  const columnWidth = width > 0 ? (width - rowGap * (columns - 1)) / columns : styled.minColumn;
  return { columns, pitch: (height > 0 ? height : styled.itemHeight(columnWidth)) + rowGap };
}

/**
 * A CSS grid of equal items in auto-filled columns where only the rows in view (and a few
 * either side) are in the page: a list of thousands puts a screenful of items in it, and their
 * effects (a cover asked for) run for a screenful, however long the list is. The rows above and
 * below are padding of the grid.
 */
export function WindowedGrid<T>({
  items,
  itemKey,
  item,
  className,
  styled,
}: {
  items: readonly T[];
  itemKey: (item: T, index: number) => Key;
  item: (item: T) => ReactNode;
  className: string;
  styled: GridStyle;
}) {
  const grid = useRef<HTMLDivElement>(null);
  // Unmeasured, the grid holds no item and is as tall as one column of them, so that the
  // pane's kept scroll offset still fits when it is put back.
  const [shape, setShape] = useState<Shape | null>(null);
  const columns = shape?.columns ?? 1;
  const pitch = shape?.pitch ?? styled.itemHeight(styled.minColumn) + styled.gap;
  const rows = Math.ceil(items.length / columns);
  const { first, last } = useWindow(grid, { count: shape ? rows : 0, rows: pitch, spare: 2 });

  const kept = useRef<Shape | null>(null);
  const styledNow = useLatest(styled);
  const measure = useRef(() => {
    if (!grid.current) return;
    const next = gridShape(grid.current, styledNow.current);
    const old = kept.current;
    if (old && old.columns === next.columns && Math.abs(old.pitch - next.pitch) < 0.5) return;
    kept.current = next;
    setShape(next);
  });

  // After every commit: the first item's height is known only once items are in.
  useLayoutEffect(() => measure.current());
  useLayoutEffect(() => {
    const el = grid.current;
    if (!el) return;
    const onResize = () => measure.current();
    if (typeof ResizeObserver === 'undefined') {
      window.addEventListener('resize', onResize);
      return () => window.removeEventListener('resize', onResize);
    }
    const observer = new ResizeObserver(onResize);
    observer.observe(el);
    return () => observer.disconnect();
  }, []);

  const start = shape ? first * columns : 0;
  const shown = shape ? items.slice(start, last * columns) : [];
  const below = shape ? Math.max(0, rows - last) : rows;
  return (
    <div ref={grid} className={className} style={{ paddingTop: shape ? first * pitch : 0, paddingBottom: below * pitch }}>
      {shown.map((it, i) => (
        <Fragment key={itemKey(it, start + i)}>{item(it)}</Fragment>
      ))}
    </div>
  );
}
