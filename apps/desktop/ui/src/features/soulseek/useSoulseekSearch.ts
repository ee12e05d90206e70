import { useCallback, useDeferredValue } from 'react';
import { useSlskActions } from '../../stores/slsk';
import { useStoreState } from '../../stores/store';
import { titleOf } from './names';
import { appendNew, flattenResults, type ResultRow } from './results';
import { requestOf } from './searchParts';
import { FRESH_RESULTS, NONE, RESULT_STEP, useSearchMemory } from './searchMemory';

/**
 * The search field's text, the rows found and what the user picked among them, kept while the
 * view is left (`useSearchMemory`): a search that answers meanwhile lands there too. Handlers read
 * the memory as it is when they run, so they never change and the results stay put.
 */
export function useSoulseekSearch(reload: () => Promise<unknown>) {
  const slsk = useSlskActions();
  const memory = useSearchMemory();
  const now = useStoreState(memory);
  // What the results show: a long list renders in the background, so the field answers keys meanwhile.
  const shown = useDeferredValue(now);

  const run = useCallback(
    async (given?: string, more = false) => {
      const before = memory.get();
      const text = (given ?? before.input).trim();
      // One search at a time: a second Enter while one runs is not a second search.
      if (text.length < 2 || before.inFlight) return;
      const counter = before.counter + 1;
      memory.set({
        inFlight: true,
        counter,
        ...(given !== undefined ? { input: given } : {}),
        // The last query's rows never stand under the new text while it runs.
        ...(more ? { limit: before.limit + RESULT_STEP } : FRESH_RESULTS),
      });
      let found;
      try {
        found = await slsk.search(text, memory.get().limit, `ui-${counter}`);
      } finally {
        memory.set({ inFlight: false });
      }
      const current = () => memory.get().counter === counter;
      if (!current()) return;
      const all = flattenResults(found);
      const unique = appendNew([], all);
      memory.set({ rows: more ? appendNew(memory.get().rows, unique) : unique, searched: true, inLibrary: NONE, selection: NONE, openGroups: NONE });
      void slsk.checkInLibrary(all.map((r) => titleOf(r.filename))).then((held) => {
        if (current()) memory.set({ inLibrary: new Set(all.filter((_, i) => held[i]).map((r) => r.key)) });
      });
      void reload();
    },
    [slsk, memory, reload],
  );
  const stop = () => void slsk.cancelSearch(`ui-${memory.get().counter}`);

  const setInput = useCallback((input: string) => memory.set({ input }), [memory]);
  const setOpenAlbum = useCallback((openAlbum: string | null) => memory.set({ openAlbum }), [memory]);
  const onSelect = useCallback(
    (keys: readonly string[], on: boolean) => {
      const next = new Set(memory.get().selection);
      for (const k of keys) {
        if (on) next.add(k);
        else next.delete(k);
      }
      memory.set({ selection: next });
    },
    [memory],
  );
  const onClearSelection = useCallback(() => memory.set({ selection: NONE }), [memory]);
  const onDownloadSelected = useCallback(
    async (list: ResultRow[]) => {
      const byUser = new Map<string, ResultRow[]>();
      for (const row of list) byUser.set(row.username, [...(byUser.get(row.username) ?? []), row]);
      for (const [username, files] of byUser) await slsk.download(username, files.map(requestOf));
      memory.set({ selection: NONE });
    },
    [slsk, memory],
  );
  const onToggleGroup = useCallback(
    (key: string) => {
      const next = new Set(memory.get().openGroups);
      if (!next.delete(key)) next.add(key);
      memory.set({ openGroups: next });
    },
    [memory],
  );
  const onLoadMore = useCallback(() => void run(undefined, true), [run]);

  return {
    memory,
    now,
    shown,
    setInput,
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
