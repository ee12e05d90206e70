import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { openDialog, pathList } from '../bridge/dialog';
import { errorText } from '../bridge/errors';
import type { Album, AppConfig, Artist, LibraryStats, PlaylistSummary, ScanProgress, ScanSummary } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { navigateTo } from '../components/routes';
import { useToast } from './toasts';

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
  scan: ScanState;
  refreshConfig(): Promise<void>;
  refreshAll(): Promise<void>;
  refreshPlaylists(): Promise<void>;
  scanLibrary(): Promise<void>;
  pickFolders(): Promise<string[]>;
  addFolders(scan?: boolean): Promise<boolean>;
  removeFolder(path: string): Promise<void>;
  createPlaylist(name: string): Promise<number | null>;
  /** Records how many tracks a smart playlist showed; its stored count only covers appended entries. */
  noteSmartCount(playlistId: number, count: number): void;
}

const LibraryContext = createContext<LibraryStore | null>(null);

/** Stored folders followed by the new ones, first occurrence kept. */
export function mergeFolders(stored: string[], added: string[]): string[] {
  return [...new Set([...stored, ...added])];
}

export function scanSummaryText(s: ScanSummary): string {
  const base = `Scan finished — ${s.added} added, ${s.updated} updated, ${s.removed} removed`;
  return s.errors > 0 ? `${base}, ${s.errors} errors` : base;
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

/** The listed playlists with the counts their smart ones last showed. */
function withSmartCounts(list: PlaylistSummary[], counts: Map<number, number>): PlaylistSummary[] {
  return list.map((p) => (p.is_smart && counts.has(p.id) ? { ...p, track_count: counts.get(p.id)! } : p));
}

export function LibraryProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [config, setConfig] = useState<AppConfig | null>(null);
  const [ready, setReady] = useState(false);
  const [version, setVersion] = useState(0);
  const [stats, setStats] = useState<LibraryStats | null>(null);
  const [albums, setAlbums] = useState<Album[]>([]);
  const [artists, setArtists] = useState<Artist[]>([]);
  const [playlists, setPlaylists] = useState<PlaylistSummary[]>([]);
  const [scan, setScan] = useState<ScanState>(IDLE_SCAN);
  // Actions read the latest settings, not the ones of the render that made them.
  const configRef = useRef<AppConfig | null>(null);
  const smartCounts = useRef(new Map<number, number>());

  const refreshConfig = useCallback(async () => {
    try {
      const next = await call('get_config');
      configRef.current = next;
      setConfig(next);
    } catch (e) {
      toast(`Failed to read config: ${errorText(e)}`, 'error');
    }
  }, [toast]);

  const refreshAll = useCallback(async () => {
    const [s, al, ar, pl] = await Promise.allSettled([
      call('get_stats'),
      call('list_albums'),
      call('list_artists'),
      call('list_playlists'),
    ]);
    // Empty entries are only known to be empty with both lists in hand; otherwise take what came.
    const kept =
      al.status === 'fulfilled' && ar.status === 'fulfilled'
        ? withoutEmpty(s.status === 'fulfilled' ? s.value : null, al.value ?? [], ar.value ?? [])
        : null;
    if (s.status === 'fulfilled') setStats(kept?.stats ?? s.value);
    if (al.status === 'fulfilled') setAlbums(kept?.albums ?? al.value ?? []);
    if (ar.status === 'fulfilled') setArtists(kept?.artists ?? ar.value ?? []);
    if (pl.status === 'fulfilled') setPlaylists(withSmartCounts(pl.value ?? [], smartCounts.current));
    if (s.status === 'rejected' || al.status === 'rejected') toast("Couldn't load library data", 'error');
    setVersion((v) => v + 1);
  }, [toast]);

  const refreshPlaylists = useCallback(async () => {
    try {
      setPlaylists(withSmartCounts((await call('list_playlists')) ?? [], smartCounts.current));
    } catch (e) {
      toast(errorText(e), 'error');
    }
  }, [toast]);

  const scanLibrary = useCallback(async () => {
    try {
      await call('scan_library');
    } catch (e) {
      toast(errorText(e), 'error');
    }
  }, [toast]);

  const pickFolders = useCallback(async () => {
    try {
      return pathList(await openDialog(MUSIC_FOLDER_DIALOG)).filter((p) => p !== '');
    } catch (e) {
      toast(errorText(e), 'error');
      return [];
    }
  }, [toast]);

  const storeFolders = useCallback(
    async (folders: string[]) => {
      try {
        await call('set_music_folders', { folders });
      } catch (e) {
        toast(errorText(e), 'error');
        return false;
      }
      await refreshConfig();
      await refreshAll();
      return true;
    },
    [toast, refreshConfig, refreshAll],
  );

  const addFolders = useCallback(
    async (scanAfter = true) => {
      const picked = await pickFolders();
      if (picked.length === 0) return false;
      const folders = mergeFolders(configRef.current?.music_folders ?? [], picked);
      if (!(await storeFolders(folders))) return false;
      if (scanAfter && folders.length > 0) await scanLibrary();
      return true;
    },
    [pickFolders, storeFolders, scanLibrary],
  );

  const removeFolder = useCallback(
    async (path: string) => {
      const folders = (configRef.current?.music_folders ?? []).filter((f) => f !== path);
      if (!(await storeFolders(folders))) return;
      if (folders.length > 0) await call('scan_library').catch(() => undefined);
    },
    [storeFolders],
  );

  const createPlaylist = useCallback(
    async (name: string) => {
      try {
        const id = await call('create_playlist', { name });
        await refreshPlaylists();
        return id;
      } catch (e) {
        toast(errorText(e), 'error');
        return null;
      }
    },
    [toast, refreshPlaylists],
  );

  const noteSmartCount = useCallback((playlistId: number, count: number) => {
    smartCounts.current.set(playlistId, count);
    setPlaylists((list) => {
      const next = withSmartCounts(list, smartCounts.current);
      return next.every((p, i) => p.track_count === list[i].track_count) ? list : next;
    });
  }, []);

  // The library loads go out with the settings read, not after its answer: nothing in them
  // needs the settings, and the first view waits on them.
  useEffect(() => {
    let live = true;
    void (async () => {
      const settings = refreshConfig();
      void refreshAll();
      await settings;
      if (live) setReady(true);
    })();
    return () => {
      live = false;
    };
  }, [refreshConfig, refreshAll]);

  useEvent('library://changed', () => void refreshAll());
  useEvent<ScanProgress>('scan://progress', (p) =>
    setScan({ active: true, phase: p.phase, processed: p.processed ?? 0, total: p.total ?? null }),
  );
  useEvent<ScanSummary>('scan://done', (summary) => {
    setScan(IDLE_SCAN);
    void refreshAll();
    toast(scanSummaryText(summary), summary.errors > 0 ? 'error' : 'success', {
      label: 'Library health',
      onClick: () => navigateTo({ name: 'health' }),
    });
  });

  const value = useMemo<LibraryStore>(
    () => ({
      config,
      ready,
      version,
      stats,
      albums,
      artists,
      playlists,
      folders: config?.music_folders ?? [],
      scan,
      refreshConfig,
      refreshAll,
      refreshPlaylists,
      scanLibrary,
      pickFolders,
      addFolders,
      removeFolder,
      createPlaylist,
      noteSmartCount,
    }),
    [config, ready, version, stats, albums, artists, playlists, scan, refreshConfig, refreshAll, refreshPlaylists, scanLibrary, pickFolders, addFolders, removeFolder, createPlaylist, noteSmartCount],
  );
  return <LibraryContext.Provider value={value}>{children}</LibraryContext.Provider>;
}

export function useLibrary(): LibraryStore {
  const value = useContext(LibraryContext);
  if (!value) throw new Error('useLibrary must be used within LibraryProvider');
  return value;
}
