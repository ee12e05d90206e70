import type { CSSProperties } from 'react';
import { type SortKey, type SortState, type TableColumns } from './tableLogic';

export interface TrackHeaderProps {
  style: CSSProperties;
  columns: Omit<TableColumns, 'extraActions'>;
  /** Without it the headers are plain labels. */
  sortable: boolean;
  sort: SortState;
  /** A sortable column's header was clicked. */
  onSort: (key: SortKey) => void;
}

/** The table's header row; a sortable one sorts by a column when its header is clicked. */
export function TrackHeader({ style, columns, sortable, sort, onSort }: TrackHeaderProps) {
  const header = (key: SortKey, label: string) => {
    if (!sortable) return <div role="columnheader">{label}</div>;
    const active = sort.key === key;
    return (
      <div role="columnheader" aria-sort={active ? (sort.ascending ? 'ascending' : 'descending') : undefined}>
        <button type="button" className="cv-track-sort" onClick={() => onSort(key)}>
          {label}
          {/* The header's aria-sort says the order; the arrow is only drawn. */}
          <span className={`cv-sort-arrow${active ? ' is-active' : ''}`} aria-hidden="true">{sort.ascending || !active ? '▲' : '▼'}</span>
        </button>
      </div>
    );
  };
  return (
    <div role="row" aria-rowindex={1} className="cv-track-head" style={style}>
      <div role="columnheader">#</div>
      {header('title', 'Title')}
      {columns.showAlbum && header('album', 'Album')}
      {columns.showArtist && header('artist', 'Artist')}
      {columns.showFormat && <div role="columnheader">Format</div>}
      {columns.showDuration && header('duration', 'Duration')}
      <div role="columnheader" aria-label="Actions" />
    </div>
  );
}
