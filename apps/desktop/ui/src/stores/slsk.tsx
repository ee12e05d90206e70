import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import { SOULSEEK_SITE } from '../bridge/links';
import type { SearchResult, TransferRow } from '../bridge/records.gen';
import type {
  DownloadRequest,
  ShareItem,
  SlskFileMatch,
  SlskStatus,
  WishlistEntry,
  WishlistHit,
  WishlistItem,
  WishlistUpdateInput,
} from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { baseName } from '../components/shortNames';
import { createStore, provided, useStoreSelect, useStoreState, type Store } from './store';
import { findActions, makeAct, transferActions, wishlistActions, type ActionParts } from './slskActions';
import { useToast, type ShowToast } from './toasts';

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

/** What the status says when the daemon kept failing and Corvane gave up restarting it. */
export const SLSK_GAVE_UP_MESSAGE = 'Soulseek stopped: slskd kept failing';

export interface SlskState {
  status: SlskStatus;
  transfers: TransferRow[];
  wishlist: WishlistItem[];
  searching: boolean;
  connecting: boolean;
  connectingSecs: number;
  connectHint: string | null;
}

export interface SlskActions {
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
  /** Saves the account; a running daemon takes it by itself, and one that does not run is started. */
  saveAndConnect(username: string, password: string): Promise<void>;
  setShareFolders(folders: string[]): Promise<void>;
  addWishlist(entry: WishlistEntry): Promise<void>;
  updateWishlist(entry: WishlistUpdateInput): Promise<void>;
  toggleWishlist(id: number, enabled: boolean): Promise<void>;
  removeWishlist(id: number): Promise<void>;
  checkInLibrary(files: SlskFileMatch[]): Promise<boolean[]>;
}

export type SlskStore = SlskState & SlskActions;

const SlskContext = createContext<Store<SlskStore> | null>(null);

export const transferKey = (username: string, filename: string) => `${username}|${filename}`;

/** One row per user and file: the last one, at the place where it stood. */
export function dedupeTransfers(rows: TransferRow[]): TransferRow[] {
  const last = new Map<string, number>();
  rows.forEach((row, i) => last.set(transferKey(row.username, row.filename), i));
  return rows.filter((row, i) => last.get(transferKey(row.username, row.filename)) === i);
}

/**
 * The list after a poll's rows: a row of a known key takes its place, new keys go first (the
 * list is newest first). A poll sends only the rows it changed: the others stay as they are,
 * finished and paused ones included. The whole list comes from `list_transfers` at start.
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

/**
 * Whether the daemon runs while its server connection is down and not on its way back: its state
 * says neither "Connected" (as in "Connected, LoggingIn") nor "Connecting". After a refused login, a
 * kick or a disconnect slskd stays so until it is told to connect.
 */
export function connectionDown(status: SlskStatus): boolean {
  if (!status.running || status.logged_in || !status.state) return false;
  return !status.state.includes('Connected') && !status.state.includes('Connecting');
}

export const CONNECTION_DOWN_HINT =
  'Disconnected from the Soulseek server, and slskd does not reconnect by itself after a refused login or a kick. If the username or password was refused, enter the right ones in Settings and Save & Connect; if another Soulseek client logged in with this account, close it, then Connect.';

export function connectHintText(connecting: boolean, secs: number): string | null {
  if (!connecting) return null;
  if (secs < SLOW_CONNECT_SECS) return 'Connecting to the Soulseek server… this can take a few seconds.';
  return `The Soulseek server isn't accepting these credentials. Soulseek accounts are free — create one at ${SOULSEEK_SITE}, then re-enter your username and password in Settings.`;
}

interface SlskModel {
  store: Store<SlskStore>;
  /** Loads what the tabs show; the returned function stops the attempt clock. */
  start(): () => void;
  onStatus(payload: Partial<SlskStatus>): void;
  onTransfers(rows: TransferRow[]): void;
  onWishlistHit(hit: WishlistHit): void;
}

/**
 * The daemon's status as the store keeps it: what it says of the connection, the attempt clock
 * that runs while it connects, and the order of events and answers.
 */
function keepStatus(get: () => SlskState, set: (patch: Partial<SlskState>) => void) {
  // Counts status events, so a command's answer never overwrites a status that came later.
  let statusEvents = 0;
  // Ticks whole seconds from the moment a connection attempt began.
  let attemptClock: ReturnType<typeof setInterval> | undefined;

  const showSecs = (connecting: boolean, secs: number) => {
    const connectingSecs = connecting ? secs : 0;
    set({ connectingSecs, connectHint: connectHintText(connecting, connectingSecs) });
  };
  const stopClock = () => {
    clearInterval(attemptClock);
    attemptClock = undefined;
  };
  /** Runs the attempt clock while the daemon runs without being logged in; back to 0 when that ends. */
  const timeAttempt = () => {
    const { connecting } = get();
    if (connecting === (attemptClock !== undefined)) return;
    stopClock();
    showSecs(connecting, 0);
    if (!connecting) return;
    const began = Date.now();
    attemptClock = setInterval(() => showSecs(true, Math.max(0, Math.floor((Date.now() - began) / 1000))), 1000);
  };
  const setStatus = (next: SlskStatus) => {
    // What a daemon said of its connection ends with it.
    const status = next.running ? next : { ...next, connected: false, logged_in: false, state: null, soulseek_address: null };
    const down = connectionDown(status);
    set({ status, connecting: status.running && !status.logged_in && !down });
    timeAttempt();
    if (!get().connecting) set({ connectHint: down ? CONNECTION_DOWN_HINT : null });
  };
  /** Takes a command's status unless an event brought a newer one while it ran. */
  const statusSetter = () => {
    const seen = statusEvents;
    return (next: SlskStatus | null) => {
      if (statusEvents === seen) setStatus({ ...OFFLINE_STATUS, ...next });
    };
  };
  const noteStatusEvent = () => {
    statusEvents += 1;
  };
  return { setStatus, statusSetter, timeAttempt, stopClock, noteStatusEvent };
}

type ConnectionActions = Pick<SlskActions, 'setup' | 'stop' | 'saveAndConnect'>;

/** The daemon's start and stop, and the account saved then connected. */
function connectionActions(
  { toast, act, refreshTransfers }: ActionParts,
  get: () => SlskStore,
  refreshStatus: () => Promise<void>,
  { setStatus, statusSetter }: Pick<ReturnType<typeof keepStatus>, 'setStatus' | 'statusSetter'>,
): ConnectionActions {
  return {
    async setup() {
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
    },
    stop: () =>
      act(
        () => call('slsk_stop'),
        () => {
          toast('Soulseek disconnected', 'info');
          setStatus({ ...get().status, running: false, connected: false, logged_in: false });
        },
      ),
    async saveAndConnect(username, password) {
      try {
        await call('slsk_set_credentials', { username, password });
      } catch (e) {
        toast(errorText(e), 'error');
        return;
      }
      toast('Credentials saved', 'success');
      await refreshStatus();
      // A running daemon has reconnected with the account, or was restarted with it: a setup would
      // restart it again. One whose login was refused says so in its status.
      if (!get().status.running) await get().setup();
    },
  };
}

function createSlsk(toast: ShowToast): SlskModel {
  const playWhenDone = new Set<string>();
  const get = () => store.get();
  const { setStatus, statusSetter, timeAttempt, stopClock, noteStatusEvent } = keepStatus(
    get,
    (patch) => store.set(patch),
  );

  const setTransfers = (transfers: TransferRow[]) => {
    store.set({ transfers });
    for (const row of transfers) {
      const key = transferKey(row.username, row.filename);
      if (row.state !== 'completed' || !row.local_path || !playWhenDone.has(key)) continue;
      playWhenDone.delete(key);
      call('play_local_path', { path: row.local_path, next: true }).then(
        () => toast(`“${baseName(row.filename)}” is up next`, 'success'),
        () => undefined,
      );
    }
  };

  // Background loads: a failure keeps what is shown.
  const refreshStatus = () => {
    const take = statusSetter();
    return call('slsk_status').then(take, () => undefined);
  };
  const refreshTransfers = () => call('list_transfers').then(setTransfers, () => undefined);
  const refreshWishlist = (): Promise<void> => call('wishlist_list').then((wishlist) => store.set({ wishlist }), () => undefined);

  const parts = { toast, act: makeAct(toast), refreshTransfers, refreshWishlist };
  const transfers = transferActions(parts);

  const store = createStore<SlskStore>({
    status: OFFLINE_STATUS,
    transfers: [],
    wishlist: [],
    searching: false,
    connecting: false,
    connectingSecs: 0,
    connectHint: null,
    refreshStatus,
    refreshTransfers,
    refreshWishlist,
    ...connectionActions(parts, get, refreshStatus, { setStatus, statusSetter }),
    ...transfers,
    async downloadNext(username, file) {
      playWhenDone.add(transferKey(username, file.filename));
      await transfers.download(username, [file]);
    },
    ...findActions(parts, (searching) => store.set({ searching })),
    ...wishlistActions(parts),
  });

  return {
    store,
    start() {
      void refreshStatus();
      void refreshTransfers();
      void refreshWishlist();
      timeAttempt();
      return stopClock;
    },
    // A stop or a failed start sends only some keys: the others keep what they said, but for what
    // the stopped daemon said of its connection.
    onStatus(payload) {
      noteStatusEvent();
      const before = get().status;
      setStatus({ ...before, ...payload });
      const after = get().status;
      // Nothing else tells the user why the service is down: they connect again by hand.
      const { message } = payload as { message?: unknown };
      if (payload.running === false && message === SLSK_GAVE_UP_MESSAGE) toast(message, 'error');
      // A start, a stop or a reconnect changes the list; a status that says the same again (each
      // status read sends one) leaves it, so a long list is not read again every few seconds.
      if (before.running !== after.running || before.connected !== after.connected || before.logged_in !== after.logged_in) void refreshTransfers();
    },
    onTransfers(rows) {
      // Most ticks change nothing: the list, and what shows it, stay untouched.
      if (rows.length === 0) return;
      setTransfers(mergeTransfers(get().transfers, rows));
    },
    onWishlistHit(hit) {
      toast(`Wishlist hit: ${hit.title} (${hit.criteria}) — downloading from ${hit.username}`, 'success');
      void refreshWishlist();
      void refreshTransfers();
    },
  };
}

export function SlskProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [slsk] = useState(() => createSlsk(toast));
  useEffect(() => slsk.start(), [slsk]);
  useEvent('slsk://status', slsk.onStatus);
  useEvent('transfer://update', slsk.onTransfers);
  useEvent('wishlist://hit', slsk.onWishlistHit);
  return <SlskContext.Provider value={slsk.store}>{children}</SlskContext.Provider>;
}

export function useSlsk(): SlskStore {
  return useStoreState(provided(useContext(SlskContext), 'useSlsk', 'SlskProvider'));
}

/**
 * One value read off the Soulseek state; the reader re-renders only when that value changes (by
 * `Object.is`), so a view of the wishlist stays still on every transfer tick.
 * `select` answers a field, or something made of primitives; a new object each call never settles.
 */
export function useSlskSelect<T>(select: (slsk: SlskState) => T): T {
  const store = provided(useContext(SlskContext), 'useSlskSelect', 'SlskProvider');
  return useStoreSelect(store, select);
}

/** The store's commands: one object that never changes, so the caller does not re-render for them. */
export function useSlskActions(): SlskActions {
  const store = provided(useContext(SlskContext), 'useSlskActions', 'SlskProvider');
  return useMemo<SlskActions>(() => store.get(), [store]);
}
