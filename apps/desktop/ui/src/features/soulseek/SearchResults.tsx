import { memo, useMemo } from 'react';
import { formatCount } from '../../components/format';
import { AlbumList } from './AlbumList';
import { LegalNotice } from './LegalNotice';
import { ReleaseList } from './ReleaseList';
import { ResultList } from './ResultList';
import { countLine, FORMAT_FILTERS, fullAlbums, releaseGroups, shownRows, type FormatFilter, type ResultColumn, type ResultRow, type ResultView, type Sort } from './results';
import type { RowMarks } from './searchParts';

const VIEWS: { key: ResultView; label: string; tip: string }[] = [
  { key: 'list', label: 'List', tip: 'Every file as its own row' },
  { key: 'releases', label: 'Releases', tip: 'Group files by release with expandable contents' },
  { key: 'albums', label: 'Full albums', tip: 'Only complete albums, shown as cards with contents and one-click album download' },
];

interface ResultsProps {
  rows: readonly ResultRow[];
  searched: boolean;
  filter: FormatFilter;
  sort: Sort<ResultColumn>;
  view: ResultView;
  marks: RowMarks;
  selection: ReadonlySet<string>;
  openGroups: ReadonlySet<string>;
  openAlbum: string | null;
  limit: number;
  searching: boolean;
  shown: boolean;
  onFilter: (f: FormatFilter) => void;
  onView: (v: ResultView) => void;
  onSort: (c: ResultColumn) => void;
  onSelect: (keys: readonly string[], on: boolean) => void;
  onClearSelection: () => void;
  onDownloadSelected: (rows: ResultRow[]) => void;
  onToggleGroup: (key: string) => void;
  onOpenAlbum: (key: string | null) => void;
  onLoadMore: () => void;
}

/** Everything below the search bar; typing in the bar never renders it again. */
export const Results = memo(function Results(p: ResultsProps) {
  const shownList = useMemo(() => shownRows(p.rows, p.filter, p.sort), [p.rows, p.filter, p.sort]);
  const groups = useMemo(() => (p.view === 'releases' ? releaseGroups(shownList) : []), [p.view, shownList]);
  const albums = useMemo(() => (p.view === 'albums' ? fullAlbums(shownList) : []), [p.view, shownList]);
  const selected = useMemo(() => shownList.filter((r) => p.selection.has(r.key)), [shownList, p.selection]);

  return (
    <>
      <div className="cv-slsk-controls">
        <div className="cv-slsk-chips" role="group" aria-label="Format">
          {FORMAT_FILTERS.map((f) => (
            <button key={f.key} type="button" aria-pressed={p.filter === f.key} className={`cv-slsk-chip${p.filter === f.key ? ' cv-slsk-chip--on' : ''}`} onClick={() => p.onFilter(f.key)}>
              {f.label}
            </button>
          ))}
        </div>
        <div className="cv-slsk-chips" role="group" aria-label="View">
          {VIEWS.map((v) => (
            <button key={v.key} type="button" title={v.tip} aria-pressed={p.view === v.key} className={`cv-slsk-chip${p.view === v.key ? ' cv-slsk-chip--on' : ''}`} onClick={() => p.onView(v.key)}>
              {v.label}
            </button>
          ))}
        </div>
      </div>
      <LegalNotice />
      {p.searched && <p className="cv-slsk-count">{countLine(p.view, p.filter, shownList.length, p.rows.length, albums.length)}</p>}
      {selected.length > 0 && (
        <div className="cv-slsk-selection" role="region" aria-label="Selection">
          <span>{formatCount(selected.length, 'file')} selected</span>
          <button type="button" className="cv-btn cv-btn-small cv-btn-primary" onClick={() => p.onDownloadSelected(selected)}>
            Download selected
          </button>
          <button type="button" className="cv-btn cv-btn-small" onClick={p.onClearSelection}>
            Clear
          </button>
        </div>
      )}
      {p.searched && shownList.length === 0 ? (
        <p className="cv-slsk-none">No results — try a different search.</p>
      ) : p.view === 'list' ? (
        shownList.length > 0 && <ResultList rows={shownList} marks={p.marks} selection={p.selection} sort={p.sort} shown={p.shown} onSort={p.onSort} onSelect={p.onSelect} />
      ) : p.view === 'releases' ? (
        <ReleaseList groups={groups} open={p.openGroups} marks={p.marks} shown={p.shown} onToggle={p.onToggleGroup} />
      ) : (
        p.searched && <AlbumList albums={albums} openKey={p.openAlbum} marks={p.marks} shown={p.shown} onOpen={p.onOpenAlbum} />
      )}
      {p.rows.length > 0 && (
        <button type="button" className="cv-btn cv-slsk-more" disabled={p.searching} onClick={p.onLoadMore}>
          Load more results ({p.limit} shown)
        </button>
      )}
    </>
  );
});
