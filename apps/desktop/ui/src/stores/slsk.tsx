import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import { SOULSEEK_SITE } from '../bridge/links';
import type {
  DownloadRequest,
  SearchResult,
  ShareItem,
  SlskFileMatch,
  SlskStatus,
  TransferRow,
  WishlistEntry,
  WishlistHit,
  WishlistItem,
  WishlistUpdate,
} from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { useToast } from './toasts';

export const OFFLINE_STATUS: SlskStatus = {
  binary_installed: false,
  running: false,
  connected: false,
  logged_in: false,
  username: null,
  soulseek_address: null,
  state: null,
  version: null,
};

const SLOW_CONNECT_SECS = 15;

export interface SlskStore {
  status: SlskStatus;
  transfers: TransferRow[];
  wishlist: WishlistItem[];
  searching: boolean;
  connecting: boolean;
  connectingSecs: number;
  connectHint: string | null;
  refreshStatus(): Promise<void>;
  refreshTransfers(): Promise<void>;
  refreshWishlist(): Promise<void>;
  setup(): Promise<SlskStatus | null>;
  stop(): Promise<void>;
  clearFinished(): Promise<void>;
  search(query: string, limit?: number, searchKey?: string): Promise<SearchResult[]>;
  cancelSearch(searchKey: string): Promise<void>;
  browse(username: string): Promise<ShareItem | null>;
  download(username: string, files: DownloadRequest[]): Promise<void>;
  downloadNext(username: string, file: DownloadRequest): Promise<void>;
  cancel(id: number): Promise<void>;
  pause(id: number): Promise<void>;
  resume(id: number): Promise<void>;
  prioritize(id: number): Promise<void>;
  setCredentials(username: string, password: string): Promise<void>;
  setShareFolders(folders: string[]): Promise<void>;
  addWishlist(entry: WishlistEntry): Promise<void>;
  updateWishlist(entry: WishlistUpdate): Promise<void>;
  toggleWishlist(id: number, enabled: boolean): Promise<void>;
  removeWishlist(id: number): Promise<void>;
  checkInLibrary(files: SlskFileMatch[]): Promise<boolean[]>;
}

const SlskContext = createContext<SlskStore | null>(null);

export const transferKey = (username: string, filename: string) => `${username}|${filename}`;

/** One row per user and file: the last one, at the place where it stood. */
export function dedupeTransfers(rows: TransferRow[]): TransferRow[] {
  const last = new Map<string, number>();
  rows.forEach((row, i) => last.set(transferKey(row.username, row.filename), i));
  return rows.filter((row, i) => last.get(transferKey(row.username, row.filename)) === i);
}

/**
 * The list after a poll's rows: a row of a known key takes its place, new keys go first (the
 * list is newest first). Rows the poll did not write stay, so finished and paused ones remain.
 */
export function mergeTransfers(list: TransferRow[], update: TransferRow[]): TransferRow[] {
  const rows = dedupeTransfers(update);
  if (rows.length === 0) return list;
  const incoming = new Map(rows.map((row) => [transferKey(row.username, row.filename), row]));
  const merged = list.map((row) => {
    const key = transferKey(row.username, row.filename);
    const next = incoming.get(key);
    if (!next) return row;
    incoming.delete(key);
    return next;
  });
  return incoming.size === 0 ? merged : [...incoming.values(), ...merged];
}

export function connectHintText(connecting: boolean, secs: number): string | null {
  if (!connecting) return null;
  if (secs < SLOW_CONNECT_SECS) return 'Connecting to the Soulseek server… this can take a few seconds.';
  return `The Soulseek server isn't accepting these credentials. Soulseek accounts are free — create one at ${SOULSEEK_SITE}, then re-enter your username and password in Settings.`;
}

const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function downloadToastText(username: string, queued: number, skipped: number): string {
  const base = `Downloading ${plural(queued, 'file')} from ${username}`;
  return skipped > 0 ? `${base} — ${skipped} skipped (already queued or downloading)` : base;
}

function baseName(path: string): string {
  const parts = path.split(/[\\/]/).filter((p) => p !== '');
  return parts[parts.length - 1] ?? path;
}

export function SlskProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [status, setStatus] = useState<SlskStatus>(OFFLINE_STATUS);
  const [transfers, setTransfers] = useState<TransferRow[]>([]);
  const [wishlist, setWishlist] = useState<WishlistItem[]>([]);
  const [searching, setSearching] = useState(false);
  const [attemptSecs, setAttemptSecs] = useState(0);
  const playWhenDone = useRef(new Set<string>());
  // Counts status events, so a command's answer never overwrites a status that came later.
  const statusEvents = useRef(0);

  /** Takes a command's status unless an event brought a newer one while it ran. */
  const statusSetter = useCallback(() => {
    const seen = statusEvents.current;
    return (next: SlskStatus | null) => {
      if (statusEvents.current === seen) setStatus({ ...OFFLINE_STATUS, ...next });
    };
  }, []);

  // Background loads: a failure keeps what is shown.
  const refreshStatus = useCallback(() => {
    const take = statusSetter();
    return call('slsk_status').then(take, () => undefined);
  }, [statusSetter]);
  const refreshTransfers = useCallback(
    () => call('list_transfers').then((rows) => setTransfers(rows ?? []), () => undefined),
    [],
  );
  const refreshWishlist = useCallback(
    () => call('wishlist_list').then((items) => setWishlist(items ?? []), () => undefined),
    [],
  );

  useEffect(() => {
    void refreshStatus();
    void refreshTransfers();
    void refreshWishlist();
  }, [refreshStatus, refreshTransfers, refreshWishlist]);

  // A stop or a failed start sends only some keys: the others keep what they said.
  useEvent<Partial<SlskStatus>>('slsk://status', (payload) => {
    statusEvents.current += 1;
    setStatus((s) => ({ ...s, ...payload }));
    void refreshTransfers();
  });
  useEvent<TransferRow[]>('transfer://update', (rows) => setTransfers((list) => mergeTransfers(list, Array.isArray(rows) ? rows : [])));
  useEvent<WishlistHit>('wishlist://hit', (hit) => {
    toast(`Wishlist hit: ${hit.title} (${hit.criteria}) — downloading from ${hit.username}`, 'success');
    void refreshWishlist();
    void refreshTransfers();
  });

  const connecting = status.running && !status.logged_in;
  // Counts whole seconds from the moment the attempt began; back to 0 when it ends.
  useEffect(() => {
    if (!connecting) return;
    const start = Date.now();
    const ticker = setInterval(() => setAttemptSecs(Math.max(0, Math.floor((Date.now() - start) / 1000))), 1000);
    return () => {
      clearInterval(ticker);
      setAttemptSecs(0);
    };
  }, [connecting]);
  const connectingSecs = connecting ? attemptSecs : 0;

  useEffect(() => {
    const waiting = playWhenDone.current;
    for (const row of transfers) {
      const key = transferKey(row.username, row.filename);
      if (row.state !== 'completed' || !row.local_path || !waiting.has(key)) continue;
      waiting.delete(key);
      call('play_local_path', { path: row.local_path, next: true }).then(
        () => toast(`“${baseName(row.filename)}” is up next`, 'success'),
        () => undefined,
      );
    }
  }, [transfers, toast]);

  /** Runs a command; on success shows the toast and runs the follow-up. */
  const act = useCallback(
    async <T,>(run: () => Promise<T>, onDone?: (answer: T) => void | Promise<void>) => {
      try {
        const answer = await run();
        await onDone?.(answer);
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [toast],
  );

  const setup = useCallback(async () => {
    const take = statusSetter();
    try {
      const next = { ...OFFLINE_STATUS, ...(await call('slsk_setup')) };
      take(next);
      toast('Soulseek connected', 'success');
      void refreshTransfers();
      return next;
    } catch (e) {
      toast(errorText(e), 'error');
      void refreshStatus();
      return null;
    }
  }, [toast, statusSetter, refreshStatus, refreshTransfers]);

  const download = useCallback(
    (username: string, files: DownloadRequest[]) =>
      act(
        () => call('slsk_download', { username, files }),
        async ([queued, skipped]) => {
          toast(downloadToastText(username, queued, skipped), 'success');
          await refreshTransfers();
        },
      ),
    [act, toast, refreshTransfers],
  );

  const value = useMemo<SlskStore>(() => {
    const transferAction = (cmd: 'slsk_cancel' | 'slsk_pause' | 'slsk_resume', message: string) => (id: number) =>
      act(
        () => call(cmd, { id }),
        async () => {
          toast(message, 'info');
          await refreshTransfers();
        },
      );
    return {
      status,
      transfers,
      wishlist,
      searching,
      connecting,
      connectingSecs,
      connectHint: connectHintText(connecting, connectingSecs),
      refreshStatus,
      refreshTransfers,
      refreshWishlist,
      setup,
      stop: () =>
        act(
          () => call('slsk_stop'),
          () => {
            toast('Soulseek disconnected', 'info');
            setStatus((s) => ({ ...s, running: false, connected: false, logged_in: false }));
          },
        ),
      clearFinished: () =>
        act(
          () => call('clear_finished_transfers'),
          async () => {
            toast('Finished downloads cleared', 'info');
            await refreshTransfers();
          },
        ),
      search: async (query, limit = 200, searchKey) => {
        setSearching(true);
        try {
          return (await call('slsk_search', { query, limit, searchKey: searchKey ?? null })) ?? [];
        } catch (e) {
          toast(errorText(e), 'error');
          return [];
        } finally {
          setSearching(false);
        }
      },
      cancelSearch: async (searchKey) => {
        await call('slsk_search_cancel', { searchKey }).catch(() => undefined);
      },
      browse: async (username) => {
        try {
          return await call('slsk_browse', { username });
        } catch (e) {
          toast(errorText(e), 'error');
          return null;
        }
      },
      download,
      downloadNext: async (username, file) => {
        playWhenDone.current.add(transferKey(username, file.filename));
        await download(username, [file]);
      },
      cancel: transferAction('slsk_cancel', 'Download removed'),
      pause: transferAction('slsk_pause', 'Download paused'),
      resume: transferAction('slsk_resume', 'Download resumed'),
      prioritize: (id) =>
        act(
          () => call('slsk_prioritize', { id }),
          async (n) => {
            toast(`Moved to the front — ${plural(n, 'transfer')} re-queued`, 'success');
            await refreshTransfers();
          },
        ),
      setCredentials: (username, password) =>
        act(
          () => call('slsk_set_credentials', { username, password }),
          async () => {
            toast('Credentials saved', 'success');
            await refreshStatus();
          },
        ),
      setShareFolders: (folders) =>
        act(
          () => call('slsk_set_share_folders', { folders }),
          () => toast('Share folders updated', 'success'),
        ),
      addWishlist: (entry) =>
        act(
          () => call('wishlist_add', { ...entry }),
          async () => {
            toast(`Watching for “${entry.title}” on the network`, 'success');
            await refreshWishlist();
          },
        ),
      updateWishlist: (entry) =>
        act(
          () => call('wishlist_update', { entry }),
          async () => {
            toast(`Updated “${entry.title}”`, 'success');
            await refreshWishlist();
          },
        ),
      toggleWishlist: (id, enabled) => act(() => call('wishlist_toggle', { id, enabled }), refreshWishlist),
      removeWishlist: (id) => act(() => call('wishlist_remove', { id }), refreshWishlist),
      checkInLibrary: async (files) => {
        try {
          return await call('library_match_batch', { files });
        } catch {
          return files.map(() => false);
        }
      },
    };
  }, [status, transfers, wishlist, searching, connecting, connectingSecs, refreshStatus, refreshTransfers, refreshWishlist, setup, act, toast, download]);

  return <SlskContext.Provider value={value}>{children}</SlskContext.Provider>;
}

export function useSlsk(): SlskStore {
  const value = useContext(SlskContext);
  if (!value) throw new Error('useSlsk must be used within SlskProvider');
  return value;
}
