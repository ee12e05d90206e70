import type { SearchHistoryEntry, Track } from '../../bridge/records';
import { ArtImage } from '../../components/ArtImage';
import { formatDurationMs } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import type { AlbumEntry } from './results';

export type Entry =
  | { kind: 'track'; track: Track }
  | { kind: 'album'; album: AlbumEntry }
  | { kind: 'playAll' | 'library' | 'soulseek' }
  | { kind: 'recent'; recent: SearchHistoryEntry };

/** The props of one row the keys reach: its place in the selection and what a click runs. */
export type RowProps = (
  index: number,
  entry: Entry,
) => { role: 'option'; 'aria-selected': boolean; className: string; onMouseEnter: () => void; onClick: () => void };

interface QuickListProps {
  searchable: boolean;
  recent: SearchHistoryEntry[];
  results: Track[];
  albums: AlbumEntry[];
  /** Every entry the keys reach, in display order. */
  entries: Entry[];
  trimmed: string;
  rowProps: RowProps;
}

/** The recent searches while the query is short, else the matches and what to do with them. */
export function QuickList({ searchable, recent, results, albums, entries, trimmed, rowProps }: QuickListProps) {
  const actionRow = (index: number, entry: Entry, label: string) => (
    <div key={entry.kind} {...rowProps(index, entry)}>
      <span className="cv-quick-action-icon">
        <Mark name="play" size={14} />
      </span>
      <span className="cv-quick-main">{label}</span>
    </div>
  );

  if (!searchable) {
    if (recent.length === 0) return null;
    return (
      <>
        <div className="cv-quick-heading">Recent searches</div>
        {recent.map((r, i) => (
          <div key={r.id} {...rowProps(i, entries[i])}>
            <span className="cv-quick-action-icon">
              <Icon name="search" size={14} />
            </span>
            <span className="cv-quick-main">{r.query}</span>
          </div>
        ))}
      </>
    );
  }
  let index = 0;
  const trackRows = results.map((t) => {
    const i = index++;
    return (
      <div key={`t${t.id}`} {...rowProps(i, entries[i])}>
        <ArtImage path={t.art_path} alt={t.album ?? t.title} className="cv-quick-art" />
        <span className="cv-quick-main">
          <span className="cv-quick-title">{t.title}</span>
          <span className="cv-quick-sub">
            {t.artist || 'Unknown artist'}
            {t.album ? ` · ${t.album}` : ''}
          </span>
        </span>
        <span className="cv-quick-duration">{formatDurationMs(t.duration_ms)}</span>
      </div>
    );
  });
  const albumRows = albums.map((a) => {
    const i = index++;
    return (
      <div key={a.key} {...rowProps(i, entries[i])}>
        <ArtImage path={a.art_path} alt={a.title} className="cv-quick-art" />
        <span className="cv-quick-main">
          <span className="cv-quick-title">{a.title}</span>
          <span className="cv-quick-sub">{a.artist || 'Unknown artist'}</span>
        </span>
      </div>
    );
  });
  const actions = entries.slice(index).map((entry, k) => {
    const i = index + k;
    if (entry.kind === 'playAll') return actionRow(i, entry, `Play all ${results.length} match${results.length === 1 ? '' : 'es'}`);
    if (entry.kind === 'library') return actionRow(i, entry, 'See all in library');
    return actionRow(i, entry, 'Search Soulseek');
  });
  return (
    <>
      {trackRows}
      {albumRows.length > 0 && <div className="cv-quick-heading">Albums</div>}
      {albumRows}
      {trackRows.length === 0 && albumRows.length === 0 && <div className="cv-quick-empty">No matches for “{trimmed}”.</div>}
      {actions}
    </>
  );
}
