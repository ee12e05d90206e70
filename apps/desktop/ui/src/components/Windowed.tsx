import { useRef, type CSSProperties, type ReactNode } from 'react';
import { useGridKeys, type GridRowProps } from './useGridKeys';
import { useWindow } from './useWindow';

/**
 * A list body of fixed-height rows where only the rows in view are in the page. As a `grid`, it
 * is one tab stop worked with the arrow keys, as the track table is: each row spreads the props
 * it is handed.
 */
export function Windowed({
  count,
  rowHeight,
  row,
  className,
  shown = true,
  label,
  grid = false,
  onEnter,
}: {
  count: number;
  rowHeight: number;
  /** Row `index`, placed with `style`; a grid's row also spreads `props`. */
  row: (index: number, style: CSSProperties, props: GridRowProps | undefined) => ReactNode;
  className: string;
  shown?: boolean;
  label?: string;
  grid?: boolean;
  /** Enter on a grid's row itself. */
  onEnter?: (index: number) => void;
}) {
  const body = useRef<HTMLDivElement>(null);
  const { first, last, update } = useWindow(body, { count, rows: rowHeight, shown });
  const keys = useGridKeys({ body, count, rowHeight, first, last, update, onEnter, enabled: grid });
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i, { top: i * rowHeight, height: rowHeight }, grid ? keys.rowProps(i) : undefined));
  return (
    <div
      ref={body}
      className={className}
      role="rowgroup"
      aria-label={label}
      style={{ height: count * rowHeight }}
      onKeyDown={grid ? keys.onKeyDown : undefined}
      onFocus={grid ? keys.onFocus : undefined}
    >
      {rows}
    </div>
  );
}
