import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { Icon } from '../../components/icons';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { nextSort, type FormatFilter, type ResultColumn, type ResultView, type Sort } from './results';
import { HistoryRow, useKnownPeers, useSearchHistory } from './SearchHistory';
import { Results } from './SearchResults';
import { requestOf, ResultActionsContext, type ResultActions, type RowMarks } from './searchParts';
import { useSoulseekSearch } from './useSoulseekSearch';

const sameQuery = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function SearchTab({ query, shown }: { query?: string; shown: boolean }) {
  const slsk = useSlskActions();
  const running = useSlskSelect((s) => s.status.running);
  const searching = useSlskSelect((s) => s.searching);
  const toast = useToast();
  const { recent, saved, reload } = useSearchHistory();
  const known = useKnownPeers();
  const search = useSoulseekSearch(reload);
  const { run, inLibrary, setOpenAlbum } = search;
  const [filter, setFilter] = useState<FormatFilter>('any');
  const [sort, setSort] = useState<Sort<ResultColumn>>({ key: 'file', ascending: true });
  const [view, setView] = useState<ResultView>('list');

  // A route query searches once when the daemon runs; the same query again does not.
  const routeQuery = useRef<string | undefined>(undefined);
  useEffect(() => {
    if (!query || !running || routeQuery.current === query) return;
    routeQuery.current = query;
    void run(query);
  }, [query, running, run]);

  const actions = useMemo<ResultActions>(
    () => ({
      download: (row) => void slsk.download(row.username, [requestOf(row)]),
      downloadNext: (row) => void slsk.downloadNext(row.username, requestOf(row)),
      downloadFrom: (username, list) => void slsk.download(username, list.map(requestOf)),
    }),
    [slsk],
  );
  const marks = useMemo<RowMarks>(() => ({ inLibrary, known }), [inLibrary, known]);

  const onSort = useCallback((c: ResultColumn) => setSort((s) => nextSort(s, c)), []);
  const onView = useCallback(
    (v: ResultView) => {
      setView(v);
      setOpenAlbum(null);
    },
    [setOpenAlbum],
  );

  const quiet = (work: () => Promise<unknown>) => work().catch((e) => toast(errorText(e), 'error'));
  const text = search.input.trim();
  const savedMatch = saved.find((s) => sameQuery(s.query, text));
  const toggleSaved = () =>
    quiet(async () => {
      const entry = savedMatch ?? recent.find((r) => sameQuery(r.query, text));
      if (!entry) toast('Search once first — then it can be saved', 'info');
      else await call('search_set_saved', { id: entry.id, saved: !savedMatch });
      await reload();
    });

  return (
    <div className="cv-slsk-search">
      <div className="cv-slsk-bar-row">
        <div className="cv-slsk-field">
          <Icon name="search" />
          <input
            className="cv-input"
            type="search"
            aria-label="Search the Soulseek network"
            placeholder="Artist, album or song"
            value={search.input}
            disabled={!running}
            onChange={(e) => search.setInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              if (!searching) void search.run();
            }}
          />
        </div>
        <button type="button" className="cv-icon-btn cv-slsk-star" aria-label={savedMatch ? 'Unsave this search' : 'Save this search'} title={savedMatch ? 'Unsave this search' : 'Save this search'} disabled={text === ''} onClick={() => void toggleSaved()}>
          {savedMatch ? '★' : '☆'}
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={!running || searching || text.length < 2} onClick={() => void search.run()}>
          {searching ? 'Searching…' : 'Search'}
        </button>
        {searching && (
          <button type="button" className="cv-btn" onClick={search.stop}>
            Stop
          </button>
        )}
      </div>
      <HistoryRow
        recent={recent}
        saved={saved}
        onRun={(q) => void search.run(q)}
        onClear={() => void quiet(() => call('search_clear_history').then(reload))}
        onUnsave={(s) => void quiet(() => call('search_set_saved', { id: s.id, saved: false }).then(reload))}
      />
      <ResultActionsContext.Provider value={actions}>
        <Results
          rows={search.rows}
          searched={search.searched}
          filter={filter}
          sort={sort}
          view={view}
          marks={marks}
          selection={search.selection}
          openGroups={search.openGroups}
          openAlbum={search.openAlbum}
          limit={search.limit}
          searching={searching}
          shown={shown}
          onFilter={setFilter}
          onView={onView}
          onSort={onSort}
          onSelect={search.onSelect}
          onClearSelection={search.onClearSelection}
          onDownloadSelected={search.onDownloadSelected}
          onToggleGroup={search.onToggleGroup}
          onOpenAlbum={search.setOpenAlbum}
          onLoadMore={search.onLoadMore}
        />
      </ResultActionsContext.Provider>
    </div>
  );
}
