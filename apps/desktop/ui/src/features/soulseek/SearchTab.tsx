import { memo, startTransition, useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { SearchHistoryEntry } from '../../bridge/records';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { useAnswer } from '../../components/useAnswer';
import { useLatest } from '../../components/useLatest';
import { useSlsk } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { AlbumList } from './AlbumList';
import { LegalNotice } from './LegalNotice';
import { titleOf } from './names';
import { ReleaseList } from './ReleaseList';
import { ResultList } from './ResultList';
import {
  appendNew,
  countLine,
  FORMAT_FILTERS,
  fullAlbums,
  nextSort,
  releaseGroups,
  shownRows,
  type FormatFilter,
  type ResultColumn,
  type ResultRow,
  type ResultView,
  type Sort,
  flattenResults,
} from './results';
import { requestOf, ResultActionsContext, type ResultActions, type RowMarks } from './searchParts';

const STEP = 200;
const RECENT_LIMIT = 8;
const NONE: ReadonlySet<string> = new Set();

const VIEWS: { key: ResultView; label: string; tip: string }[] = [
  { key: 'list', label: 'List', tip: 'Every file as its own row' },
  { key: 'releases', label: 'Releases', tip: 'Group files by release with expandable contents' },
  { key: 'albums', label: 'Full albums', tip: 'Only complete albums, shown as cards with contents and one-click album download' },
];

const sameQuery = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

/** The recent and saved searches, loaded at once and again after each search or change. */
function useSearchHistory() {
  const [recent, setRecent] = useState<SearchHistoryEntry[]>([]);
  const [saved, setSaved] = useState<SearchHistoryEntry[]>([]);
  // A failed read keeps what is shown.
  const reload = useCallback(
    () =>
      Promise.allSettled([call('search_history', { limit: RECENT_LIMIT }), call('search_saved')]).then(([r, s]) => {
        if (r.status === 'fulfilled') setRecent(r.value ?? []);
        if (s.status === 'fulfilled') setSaved(s.value ?? []);
      }),
    [],
  );
  useEffect(() => {
    void reload();
  }, [reload]);
  return { recent, saved, reload };
}

/** Users downloaded from before, with how many times; read once when the tab opens. */
function useKnownPeers(): ReadonlyMap<string, number> {
  const [known, setKnown] = useState<ReadonlyMap<string, number>>(() => new Map());
  useAnswer('slsk_known_peers', () => call('slsk_known_peers'), (list) => setKnown(new Map((list ?? []).map((p) => [p.username, p.downloads]))));
  return known;
}

interface HistoryProps {
  recent: SearchHistoryEntry[];
  saved: SearchHistoryEntry[];
  onRun: (query: string) => void;
  onClear: () => void;
  onUnsave: (entry: SearchHistoryEntry) => void;
}

function HistoryRow({ recent, saved, onRun, onClear, onUnsave }: HistoryProps) {
  if (recent.length === 0 && saved.length === 0) return null;
  return (
    <div className="cv-slsk-history">
      {recent.length > 0 && (
        <select
          className="cv-select cv-slsk-recent"
          aria-label="Recent searches"
          value=""
          onChange={(e) => {
            if (e.target.value !== '') onRun(e.target.value);
          }}
        >
          <option value="">Recent searches…</option>
          {recent.map((r) => (
            <option key={r.id} value={r.query}>
              {r.query}
            </option>
          ))}
        </select>
      )}
      <button type="button" className="cv-btn cv-btn-small" onClick={onClear}>
        Clear search history
      </button>
      {saved.map((s) => (
        <span key={s.id} className="cv-slsk-saved">
          <button type="button" className="cv-slsk-saved-run" title={s.query} onClick={() => onRun(s.query)}>
            ★ {s.query}
          </button>
          <button type="button" className="cv-slsk-saved-remove" aria-label={`Unsave ${s.query}`} onClick={() => onUnsave(s)}>
            ×
          </button>
        </span>
      ))}
    </div>
  );
}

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
const Results = memo(function Results(p: ResultsProps) {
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

export function SearchTab({ query, shown }: { query?: string; shown: boolean }) {
  const slsk = useSlsk();
  const toast = useToast();
  const { recent, saved, reload } = useSearchHistory();
  const known = useKnownPeers();
  const [input, setInput] = useState('');
  const [rows, setRows] = useState<readonly ResultRow[]>([]);
  const [searched, setSearched] = useState(false);
  const [limit, setLimit] = useState(STEP);
  const [inLibrary, setInLibrary] = useState<ReadonlySet<string>>(NONE);
  const [selection, setSelection] = useState<ReadonlySet<string>>(NONE);
  const [openGroups, setOpenGroups] = useState<ReadonlySet<string>>(NONE);
  const [openAlbum, setOpenAlbum] = useState<string | null>(null);
  const [filter, setFilter] = useState<FormatFilter>('any');
  const [sort, setSort] = useState<Sort<ResultColumn>>({ key: 'file', ascending: true });
  const [view, setView] = useState<ResultView>('list');

  // Handlers read these at the time they run, so they never change and the results stay put.
  const store = useLatest(slsk);
  const inputNow = useLatest(input);
  const limitNow = useRef(STEP);
  const counter = useRef(0);
  const inFlight = useRef(false);
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);

  const run = useCallback(
    async (given?: string, more = false) => {
      const text = (given ?? inputNow.current).trim();
      // One search at a time: a second Enter while one runs is not a second search.
      if (text.length < 2 || inFlight.current) return;
      inFlight.current = true;
      if (given !== undefined) setInput(given);
      if (more) {
        limitNow.current += STEP;
        setLimit(limitNow.current);
      } else {
        // The last query's rows never stand under the new text while it runs.
        setRows([]);
        setSearched(false);
        setInLibrary(NONE);
        setSelection(NONE);
        setOpenGroups(NONE);
        setOpenAlbum(null);
      }
      const key = `ui-${++counter.current}`;
      const current = () => alive.current && counter.current === Number(key.slice(3));
      let found;
      try {
        found = await store.current.search(text, limitNow.current, key);
      } finally {
        inFlight.current = false;
      }
      if (!current()) return;
      const all = flattenResults(found);
      const unique = appendNew([], all);
      // A long list renders as a transition, so the search field answers keys meanwhile.
      startTransition(() => {
        setRows((old) => (more ? appendNew(old, unique) : unique));
        setSearched(true);
        setInLibrary(NONE);
        setSelection(NONE);
        setOpenGroups(NONE);
      });
      void store.current.checkInLibrary(all.map((r) => titleOf(r.filename))).then((held) => {
        if (current()) startTransition(() => setInLibrary(new Set(all.filter((_, i) => held[i]).map((r) => r.key))));
      });
      void reload();
    },
    [store, inputNow, reload],
  );

  // A route query searches once when the daemon runs; the same query again does not.
  const routeQuery = useRef<string | undefined>(undefined);
  const running = slsk.status.running;
  useEffect(() => {
    if (!query || !running || routeQuery.current === query) return;
    routeQuery.current = query;
    void run(query);
  }, [query, running, run]);

  const actions = useMemo<ResultActions>(
    () => ({
      download: (row) => void store.current.download(row.username, [requestOf(row)]),
      downloadNext: (row) => void store.current.downloadNext(row.username, requestOf(row)),
      downloadFrom: (username, list) => void store.current.download(username, list.map(requestOf)),
    }),
    [store],
  );
  const marks = useMemo<RowMarks>(() => ({ inLibrary, known }), [inLibrary, known]);

  const onSort = useCallback((c: ResultColumn) => setSort((s) => nextSort(s, c)), []);
  const onView = useCallback((v: ResultView) => {
    setView(v);
    setOpenAlbum(null);
  }, []);
  const onSelect = useCallback(
    (keys: readonly string[], on: boolean) =>
      setSelection((s) => {
        const next = new Set(s);
        for (const k of keys) {
          if (on) next.add(k);
          else next.delete(k);
        }
        return next;
      }),
    [],
  );
  const onClearSelection = useCallback(() => setSelection(NONE), []);
  const onDownloadSelected = useCallback(
    async (list: ResultRow[]) => {
      const byUser = new Map<string, ResultRow[]>();
      for (const row of list) byUser.set(row.username, [...(byUser.get(row.username) ?? []), row]);
      for (const [username, files] of byUser) await store.current.download(username, files.map(requestOf));
      setSelection(NONE);
    },
    [store],
  );
  const onToggleGroup = useCallback(
    (key: string) =>
      setOpenGroups((s) => {
        const next = new Set(s);
        if (!next.delete(key)) next.add(key);
        return next;
      }),
    [],
  );
  const onLoadMore = useCallback(() => void run(undefined, true), [run]);

  const quiet = (work: () => Promise<unknown>) => work().catch((e) => toast(errorText(e), 'error'));
  const text = input.trim();
  const savedMatch = saved.find((s) => sameQuery(s.query, text));
  const toggleSaved = () =>
    quiet(async () => {
      const entry = savedMatch ?? recent.find((r) => sameQuery(r.query, text));
      if (!entry) toast('Search once first — then it can be saved', 'info');
      else await call('search_set_saved', { id: entry.id, saved: !savedMatch });
      await reload();
    });

  const searching = slsk.searching;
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
            value={input}
            disabled={!running}
            onChange={(e) => setInput(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== 'Enter') return;
              e.preventDefault();
              if (!searching) void run();
            }}
          />
        </div>
        <button type="button" className="cv-icon-btn cv-slsk-star" aria-label={savedMatch ? 'Unsave this search' : 'Save this search'} title={savedMatch ? 'Unsave this search' : 'Save this search'} disabled={text === ''} onClick={() => void toggleSaved()}>
          {savedMatch ? '★' : '☆'}
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={!running || searching || text.length < 2} onClick={() => void run()}>
          {searching ? 'Searching…' : 'Search'}
        </button>
        {searching && (
          <button type="button" className="cv-btn" onClick={() => void slsk.cancelSearch(`ui-${counter.current}`)}>
            Stop
          </button>
        )}
      </div>
      <HistoryRow
        recent={recent}
        saved={saved}
        onRun={(q) => void run(q)}
        onClear={() => void quiet(() => call('search_clear_history').then(reload))}
        onUnsave={(s) => void quiet(() => call('search_set_saved', { id: s.id, saved: false }).then(reload))}
      />
      <ResultActionsContext.Provider value={actions}>
        <Results
          rows={rows}
          searched={searched}
          filter={filter}
          sort={sort}
          view={view}
          marks={marks}
          selection={selection}
          openGroups={openGroups}
          openAlbum={openAlbum}
          limit={limit}
          searching={searching}
          shown={shown}
          onFilter={setFilter}
          onView={onView}
          onSort={onSort}
          onSelect={onSelect}
          onClearSelection={onClearSelection}
          onDownloadSelected={onDownloadSelected}
          onToggleGroup={onToggleGroup}
          onOpenAlbum={setOpenAlbum}
          onLoadMore={onLoadMore}
        />
      </ResultActionsContext.Provider>
    </div>
  );
}
