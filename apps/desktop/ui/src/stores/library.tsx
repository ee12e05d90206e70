import { createContext, useContext, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { openDialog, pathList } from '../bridge/dialog';
import { errorText } from '../bridge/errors';
import type { AppConfig } from '../bridge/records.gen';
import type { Album, Artist, LibraryStats, PlaylistSummary, ScanProgress, ScanSummary } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { navigateTo } from '../components/routes';
import { useAnswer } from '../components/useAnswer';
import { createStore, provided, useStoreSelect, useStoreState, type Store } from './store';
import { useToast, type ShowToast } from './toasts';

export interface ScanState {
  active: boolean;
  phase: string;
  processed: number;
  total: number | null;
}

const IDLE_SCAN: ScanState = { active: false, phase: '', processed: 0, total: null };

export const MUSIC_FOLDER_DIALOG = { title: 'Choose music folders', directory: true, multiple: true } as const;

export interface LibraryStore {
  config: AppConfig | null;
  ready: boolean;
  version: number;
  stats: LibraryStats | null;
  albums: Album[];
  artists: Artist[];
  playlists: PlaylistSummary[];
  folders: string[];
  /** The music folders the last scan could not find. */
  missingFolders: string[];
  scan: ScanState;
  refreshConfig(): Promise<void>;
  refreshAll(): Promise<void>;
  refreshPlaylists(): Promise<void>;
  scanLibrary(): Promise<void>;
  pickFolders(): Promise<string[]>;
  addFolders(scan?: boolean): Promise<boolean>;
  removeFolder(path: string): Promise<void>;
  createPlaylist(name: string): Promise<number | null>;
  /** Records how many tracks a smart playlist showed when opened, until its listed count moves. */
  noteSmartCount(playlistId: number, count: number): void;
}

const LibraryContext = createContext<Store<LibraryStore> | null>(null);

/** Stored folders followed by the new ones, first occurrence kept. */
export function mergeFolders(stored: string[], added: string[]): string[] {
  return [...new Set([...stored, ...added])];
}

export function scanSummaryText(s: ScanSummary): string {
  const base = `Scan finished — ${s.added} added, ${s.updated} updated, ${s.removed} removed`;
  const counted = s.errors > 0 ? `${base}, ${s.errors} errors` : base;
  const missing = s.missing_folders;
  if (missing.length === 0) return counted;
  const named =
    missing.length === 1
      ? `Music folder not found: ${missing[0]} — its tracks are kept and shown as unavailable until it is back`
      : `Music folders not found: ${missing.join(', ')} — their tracks are kept and shown as unavailable until they are back`;
  return `${counted}. ${named}`;
}

/**
 * Albums and artists that no track names any more (a retag moved their last track away) are
 * not listed, and the totals do not count them.
 */
export function withoutEmpty(stats: LibraryStats | null, albums: Album[], artists: Artist[]) {
  const keptAlbums = albums.filter((a) => a.track_count > 0);
  const keptArtists = artists.filter((a) => a.track_count > 0);
  const counted = stats && {
    ...stats,
    album_count: Math.max(0, stats.album_count - (albums.length - keptAlbums.length)),
    artist_count: Math.max(0, stats.artist_count - (artists.length - keptArtists.length)),
  };
  return { stats: counted, albums: keptAlbums, artists: keptArtists };
}

/** What a smart playlist showed when opened, and the count listed for it then. */
interface ShownCount {
  shown: number;
  listed: number;
}

/**
 * The listed playlists with the counts their smart ones last showed. The list counts smart
 * playlists by their rules: once a listed count moves (the library changed), it is the newer
 * word and the shown one is forgotten.
 */
function withSmartCounts(list: PlaylistSummary[], counts: Map<number, ShownCount>): PlaylistSummary[] {
  return list.map((p) => {
    const noted = p.is_smart ? counts.get(p.id) : undefined;
    if (!noted) return p;
    if (noted.listed !== p.track_count) {
      counts.delete(p.id);
      return p;
    }
    return { ...p, track_count: noted.shown };
  });
}

const NO_FOLDERS: string[] = [];

interface LibraryModel {
  store: Store<LibraryStore>;
  /** Asks for the settings and, beside them, the library; settles with the settings. */
  start(): Promise<void>;
  markReady(): void;
  onScanProgress(progress: ScanProgress): void;
  onScanDone(summary: ScanSummary): void;
}

/** Reads the stats, albums, artists and playlists; what fails keeps what is shown. */
async function readLibrary(
  get: () => LibraryStore,
  set: (patch: Partial<LibraryStore>) => void,
  toast: ShowToast,
  smartCounts: Map<number, ShownCount>,
) {
  const loads = [call('get_stats'), call('list_albums'), call('list_artists')] as const;
  // Smart playlists are counted by their rules: the rest of the library never waits on that.
  const playlists = call('list_playlists').then(
    (list) => set({ playlists: withSmartCounts(list, smartCounts) }),
    () => undefined,
  );
  const [s, al, ar] = await Promise.allSettled(loads);
  // Empty entries are only known to be empty with both lists in hand; otherwise take what came.
  const kept =
    al.status === 'fulfilled' && ar.status === 'fulfilled'
      ? withoutEmpty(s.status === 'fulfilled' ? s.value : null, al.value, ar.value)
      : null;
  const patch: Partial<LibraryStore> = { version: get().version + 1 };
  if (s.status === 'fulfilled') patch.stats = kept?.stats ?? s.value;
  if (al.status === 'fulfilled') patch.albums = kept?.albums ?? al.value;
  if (ar.status === 'fulfilled') patch.artists = kept?.artists ?? ar.value;
  set(patch);
  if (s.status === 'rejected' || al.status === 'rejected') toast("Couldn't load library data", 'error');
  await playlists;
}

type FolderActions = Pick<LibraryStore, 'pickFolders' | 'addFolders' | 'removeFolder'>;

/** The music folders: picked in the dialog, added or removed, and the library read again. */
function folderActions({
  toast,
  get,
  refreshConfig,
  refreshAll,
  scanLibrary,
}: {
  toast: ShowToast;
  get: () => LibraryStore;
  refreshConfig(): Promise<void>;
  refreshAll(): Promise<void>;
  scanLibrary(): Promise<void>;
}): FolderActions {
  const pickFolders = async () => {
    try {
      return pathList(await openDialog(MUSIC_FOLDER_DIALOG)).filter((p) => p !== '');
    } catch (e) {
      toast(errorText(e), 'error');
      return [];
    }
  };

  const storeFolders = async (folders: string[]) => {
    try {
      await call('set_music_folders', { folders });
    } catch (e) {
      toast(errorText(e), 'error');
      return false;
    }
    await refreshConfig();
    await refreshAll();
    return true;
  };

  return {
    pickFolders,
    async addFolders(scanAfter = true) {
      const picked = await pickFolders();
      if (picked.length === 0) return false;
      const folders = mergeFolders(get().config?.music_folders ?? [], picked);
      if (!(await storeFolders(folders))) return false;
      if (scanAfter && folders.length > 0) await scanLibrary();
      return true;
    },
    async removeFolder(path) {
      const folders = (get().config?.music_folders ?? []).filter((f) => f !== path);
      if (!(await storeFolders(folders))) return;
      if (folders.length > 0) await call('scan_library').catch(() => undefined);
    },
  };
}

function createLibrary(toast: ShowToast): LibraryModel {
  // The counts smart playlists last showed, laid over every playlist list read.
  const smartCounts = new Map<number, ShownCount>();
  const get = () => store.get();
  const set = (patch: Partial<LibraryStore>) => store.set(patch);

  const refreshConfig = async () => {
    try {
      const config = await call('get_config');
      set({ config, folders: config.music_folders });
    } catch (e) {
      toast(`Failed to read config: ${errorText(e)}`, 'error');
    }
  };

  const refreshAll = () => readLibrary(get, set, toast, smartCounts);

  const refreshPlaylists = async () => {
    try {
      set({ playlists: withSmartCounts(await call('list_playlists'), smartCounts) });
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const scanLibrary = async () => {
    try {
      await call('scan_library');
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const folderCommands = folderActions({ toast, get, refreshConfig, refreshAll, scanLibrary });

  const store = createStore<LibraryStore>({
    config: null,
    ready: false,
    version: 0,
    stats: null,
    albums: [],
    artists: [],
    playlists: [],
    folders: NO_FOLDERS,
    missingFolders: NO_FOLDERS,
    scan: IDLE_SCAN,
    refreshConfig,
    refreshAll,
    refreshPlaylists,
    scanLibrary,
    ...folderCommands,
    async createPlaylist(name) {
      try {
        const id = await call('create_playlist', { name });
        await refreshPlaylists();
        return id;
      } catch (e) {
        toast(errorText(e), 'error');
        return null;
      }
    },
    noteSmartCount(playlistId, count) {
      const list = get().playlists;
      const listed = list.find((p) => p.id === playlistId);
      if (!listed?.is_smart) return;
      smartCounts.set(playlistId, { shown: count, listed: smartCounts.get(playlistId)?.listed ?? listed.track_count });
      const next = withSmartCounts(list, smartCounts);
      if (next.some((p, i) => p.track_count !== list[i].track_count)) set({ playlists: next });
    },
  });

  return {
    store,
    // The library loads go out with the settings read, not after its answer: nothing in them
    // needs the settings, and the first view waits on them.
    start() {
      const settings = refreshConfig();
      void refreshAll();
      return settings;
    },
    markReady: () => set({ ready: true }),
    onScanProgress: (p) => set({ scan: { active: true, phase: p.phase, processed: p.processed, total: p.total ?? null } }),
    // The lists are read again on the library://changed the scan sends after this, also after a
    // failed scan: reading them here too would load the whole library twice.
    onScanDone(summary) {
      set({ scan: IDLE_SCAN, missingFolders: summary.missing_folders });
      const troubled = summary.errors > 0 || summary.missing_folders.length > 0;
      toast(scanSummaryText(summary), troubled ? 'error' : 'success', {
        label: 'Library health',
        onClick: () => navigateTo({ name: 'health' }),
      });
    },
  };
}

export function LibraryProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [library] = useState(() => createLibrary(toast));
  useAnswer('get_config', library.start, library.markReady);
  useEvent('library://changed', () => void library.store.get().refreshAll());
  useEvent('scan://progress', library.onScanProgress);
  useEvent('scan://done', library.onScanDone);
  return <LibraryContext.Provider value={library.store}>{children}</LibraryContext.Provider>;
}

export function useLibrary(): LibraryStore {
  return useStoreState(provided(useContext(LibraryContext), 'useLibrary', 'LibraryProvider'));
}

/**
 * One value read off the library state; the reader re-renders only when that value changes (by
 * `Object.is`), so a view of the lists stays still while a scan reports its progress.
 * `select` answers a field, or something made of primitives; a new object each call never settles.
 */
export function useLibrarySelect<T>(select: (library: LibraryStore) => T): T {
  const store = provided(useContext(LibraryContext), 'useLibrarySelect', 'LibraryProvider');
  return useStoreSelect(store, select);
}
