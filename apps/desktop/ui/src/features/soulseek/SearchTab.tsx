import { useCallback, useEffect, useMemo } from 'react';
import { call } from '../../bridge/commands';
import { Icon } from '../../components/icons';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useQuiet, useToast } from '../../stores/toasts';
import { nextSort, type FormatFilter, type ResultColumn, type ResultView } from './results';
import { HistoryRow, useKnownPeers, useSearchHistory } from './SearchHistory';
import { Results } from './SearchResults';
import { requestOf, ResultActionsContext, type ResultActions, type RowMarks } from './searchParts';
import { useSoulseekSearch } from './useSoulseekSearch';

const sameQuery = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

interface SearchBarProps {
  input: string;
  running: boolean;
  searching: boolean;
  /** Whether the search typed is one of the saved ones. */
  saved: boolean;
  onInput(text: string): void;
  onRun(): void;
  onStop(): void;
  onToggleSaved(): void;
}

/** The search field with its star, and the buttons that start and stop a search. */
function SearchBar({ input, running, searching, saved, onInput, onRun, onStop, onToggleSaved }: SearchBarProps) {
  const text = input.trim();
  return (
    <div className="cv-slsk-bar-row">
      <div className="cv-slsk-field">
        <Icon name="search" />
        <input
          className="cv-input"
          type="search"
          aria-label="Search the Soulseek network"
          data-landing
          placeholder="Artist, album or song"
          value={input}
          disabled={!running}
          onChange={(e) => onInput(e.target.value)}
          onKeyDown={(e) => {
            if (e.key !== 'Enter') return;
            e.preventDefault();
            if (!searching) onRun();
          }}
        />
      </div>
      <button type="button" className="cv-icon-btn cv-slsk-star" aria-label={saved ? 'Unsave this search' : 'Save this search'} title={saved ? 'Unsave this search' : 'Save this search'} disabled={text === ''} onClick={onToggleSaved}>
        {saved ? '★' : '☆'}
      </button>
      <button type="button" className="cv-btn cv-btn-primary" disabled={!running || searching || text.length < 2} onClick={onRun}>
        {searching ? 'Searching…' : 'Search'}
      </button>
      {searching && (
        <button type="button" className="cv-btn" onClick={onStop}>
          Stop
        </button>
      )}
    </div>
  );
}

export function SearchTab({ query, shown }: { query?: string; shown: boolean }) {
  const slsk = useSlskActions();
  const running = useSlskSelect((s) => s.status.running);
  const searching = useSlskSelect((s) => s.searching);
  const toast = useToast();
  const { recent, saved, reload } = useSearchHistory();
  const known = useKnownPeers();
  const search = useSoulseekSearch(reload);
  const { memory, now, shown: results, run, setOpenAlbum } = search;

  // A route query searches once when the daemon runs; the same query again does not, also when
  // the view is left and opened again with it.
  useEffect(() => {
    if (!query || !running || memory.get().routeQuery === query) return;
    memory.set({ routeQuery: query });
    void run(query);
  }, [query, running, run, memory]);

  const actions = useMemo<ResultActions>(
    () => ({
      download: (row) => void slsk.download(row.username, [requestOf(row)]),
      downloadNext: (row) => void slsk.downloadNext(row.username, requestOf(row)),
      downloadFrom: (username, list) => void slsk.download(username, list.map(requestOf)),
    }),
    [slsk],
  );
  const marks = useMemo<RowMarks>(() => ({ inLibrary: results.inLibrary, known }), [results.inLibrary, known]);

  const onFilter = useCallback((filter: FormatFilter) => memory.set({ filter }), [memory]);
  const onSort = useCallback((c: ResultColumn) => memory.set({ sort: nextSort(memory.get().sort, c) }), [memory]);
  const onView = useCallback(
    (view: ResultView) => {
      memory.set({ view });
      setOpenAlbum(null);
    },
    [memory, setOpenAlbum],
  );

  const quiet = useQuiet();
  const text = now.input.trim();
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
      <SearchBar
        input={now.input}
        running={running}
        searching={searching}
        saved={!!savedMatch}
        onInput={search.setInput}
        onRun={() => void search.run()}
        onStop={search.stop}
        onToggleSaved={toggleSaved}
      />
      <HistoryRow
        recent={recent}
        saved={saved}
        onRun={(q) => void search.run(q)}
        onClear={() => quiet(() => call('search_clear_history').then(reload))}
        onUnsave={(s) => quiet(() => call('search_set_saved', { id: s.id, saved: false }).then(reload))}
      />
      <ResultActionsContext.Provider value={actions}>
        <Results
          rows={results.rows}
          searched={results.searched}
          filter={results.filter}
          sort={results.sort}
          view={results.view}
          marks={marks}
          selection={results.selection}
          openGroups={results.openGroups}
          openAlbum={results.openAlbum}
          limit={results.limit}
          searching={searching}
          shown={shown}
          onFilter={onFilter}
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
