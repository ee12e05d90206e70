import { useRef, type CSSProperties, type ReactNode } from 'react';
import { useWindow } from './useWindow';

/** A list body of fixed-height rows where only the rows in view are in the page. */
export function Windowed({
  count,
  rowHeight,
  row,
  className,
  shown = true,
  label,
}: {
  count: number;
  rowHeight: number;
  /** Row `index`, placed with `style`. */
  row: (index: number, style: CSSProperties) => ReactNode;
  className: string;
  shown?: boolean;
  label?: string;
}) {
  const body = useRef<HTMLDivElement>(null);
  const { first, last } = useWindow(body, { count, rows: rowHeight, shown });
  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i, { top: i * rowHeight, height: rowHeight }));
  return (
    <div ref={body} className={className} role="rowgroup" aria-label={label} style={{ height: count * rowHeight }}>
      {rows}
    </div>
  );
}
