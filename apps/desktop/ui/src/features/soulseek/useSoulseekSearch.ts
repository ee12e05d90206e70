import { startTransition, useCallback, useEffect, useRef, useState } from 'react';
import { useLatest } from '../../components/useLatest';
import { useSlskActions } from '../../stores/slsk';
import { titleOf } from './names';
import { appendNew, flattenResults, type ResultRow } from './results';
import { requestOf } from './searchParts';

const STEP = 200;
const NONE: ReadonlySet<string> = new Set();

/**
 * The search field's text, the rows found and what the user picked among them. Handlers read the
 * text and the limit at the time they run, so they never change and the results stay put.
 */
export function useSoulseekSearch(reload: () => Promise<unknown>) {
  const slsk = useSlskActions();
  const [input, setInput] = useState('');
  const [rows, setRows] = useState<readonly ResultRow[]>([]);
  const [searched, setSearched] = useState(false);
  const [limit, setLimit] = useState(STEP);
  const [inLibrary, setInLibrary] = useState<ReadonlySet<string>>(NONE);
  const [selection, setSelection] = useState<ReadonlySet<string>>(NONE);
  const [openGroups, setOpenGroups] = useState<ReadonlySet<string>>(NONE);
  const [openAlbum, setOpenAlbum] = useState<string | null>(null);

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
        found = await slsk.search(text, limitNow.current, key);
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
      void slsk.checkInLibrary(all.map((r) => titleOf(r.filename))).then((held) => {
        if (current()) startTransition(() => setInLibrary(new Set(all.filter((_, i) => held[i]).map((r) => r.key))));
      });
      void reload();
    },
    [slsk, inputNow, reload],
  );
  const stop = () => void slsk.cancelSearch(`ui-${counter.current}`);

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
      for (const [username, files] of byUser) await slsk.download(username, files.map(requestOf));
      setSelection(NONE);
    },
    [slsk],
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

  return {
    input,
    setInput,
    rows,
    searched,
    limit,
    inLibrary,
    selection,
    openGroups,
    openAlbum,
    setOpenAlbum,
    run,
    stop,
    onSelect,
    onClearSelection,
    onDownloadSelected,
    onToggleGroup,
    onLoadMore,
  };
}
