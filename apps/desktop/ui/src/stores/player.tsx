import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import type { CommandName } from '../bridge/commands';
import type { CommandArgs } from '../bridge/native';
import { errorText } from '../bridge/errors';
import type { AppConfig, PlayerEvent, PlayerState, QueueItem } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { useToast } from './toasts';

const DEFAULT_VOLUME = 0.8;

export interface PlayerStore {
  snapshot: PlayerState | null;
  state: string;
  position: number;
  duration: number;
  queue: QueueItem[];
  currentTrack: QueueItem | null;
  shuffle: boolean;
  repeat: string;
  volume: number;
  muted: boolean;
  hydrate(): Promise<void>;
  toggle(): Promise<void>;
  next(): Promise<void>;
  previous(): Promise<void>;
  stop(): Promise<void>;
  queueClear(): Promise<void>;
  toggleMute(): Promise<void>;
  playQueue(trackIds: number[], startIndex?: number): Promise<void>;
  playAlbum(albumId: number): Promise<void>;
  playArtist(artistId: number): Promise<void>;
  playPlaylist(playlistId: number): Promise<void>;
  playAtQueueIndex(index: number): Promise<void>;
  queueRemoveAt(index: number): Promise<void>;
  playNext(trackId: number): Promise<void>;
  addToQueue(trackId: number): Promise<void>;
  playNextMany(trackIds: number[]): Promise<void>;
  addToQueueMany(trackIds: number[]): Promise<void>;
  queueMove(from: number, to: number): Promise<void>;
  seek(secs: number): Promise<void>;
  setVolume(volume: number): Promise<void>;
  setShuffle(enabled: boolean): Promise<void>;
  setRepeat(mode: string): Promise<void>;
}

const PlayerContext = createContext<PlayerStore | null>(null);

/** The snapshot after one player event; null stays null. */
export function applyPlayerEvent(snapshot: PlayerState | null, event: PlayerEvent): PlayerState | null {
  if (!snapshot) return null;
  switch (event.kind) {
    case 'state_changed':
      return { ...snapshot, state: event.state };
    case 'track_changed': {
      const queue = snapshot.queue.slice();
      if (event.index >= 0 && event.index < queue.length) queue[event.index] = event.track;
      return { ...snapshot, index: event.index, queue };
    }
    case 'position':
      return { ...snapshot, duration_secs: event.duration_secs };
    case 'queue_ended':
      return { ...snapshot, state: 'stopped', index: null };
    default:
      return snapshot;
  }
}

export function PlayerProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [snapshot, setSnapshot] = useState<PlayerState | null>(null);
  const [position, setPosition] = useState(0);
  const [volume, setVolumeShown] = useState(DEFAULT_VOLUME);
  const [muted, setMuted] = useState(false);
  const lastVolume = useRef(DEFAULT_VOLUME);
  const volumeRef = useRef(DEFAULT_VOLUME);
  const mutedRef = useRef(false);
  const snapshotRef = useRef<PlayerState | null>(null);
  const volumeSent = useRef(false);

  const take = useCallback((next: PlayerState) => {
    snapshotRef.current = next;
    setSnapshot(next);
    setPosition(next.position_secs ?? 0);
  }, []);

  /** Runs a command that answers a snapshot; a failure keeps the old one. */
  const run = useCallback(
    async (cmd: CommandName, args?: CommandArgs) => {
      try {
        take(await call<PlayerState>(cmd, args));
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [take, toast],
  );

  const hydrate = useCallback(async () => {
    try {
      take(await call<PlayerState>('get_player_state'));
    } catch (e) {
      toast(`Failed to read player state: ${errorText(e)}`, 'error');
    }
    try {
      const config = await call<AppConfig>('get_config');
      const stored = config?.playback?.volume;
      if (typeof stored === 'number') {
        volumeRef.current = stored;
        setVolumeShown(stored);
      }
    } catch {
      // The default volume stays.
    }
    // The output starts at full volume; align it with what the bar shows, once.
    if (!volumeSent.current) {
      volumeSent.current = true;
      try {
        await call('player_set_volume', { volume: volumeRef.current });
      } catch (e) {
        toast(errorText(e), 'error');
      }
    }
  }, [take, toast]);

  useEffect(() => {
    void hydrate();
  }, [hydrate]);

  useEvent<PlayerEvent>('player://event', (event) => {
    if (!snapshotRef.current) return;
    if (event.kind === 'position') setPosition(event.secs);
    if (event.kind === 'queue_ended') setPosition(0);
    const next = applyPlayerEvent(snapshotRef.current, event);
    snapshotRef.current = next;
    setSnapshot(next);
  });

  const setVolume = useCallback(
    async (v: number) => {
      const clamped = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
      volumeRef.current = clamped;
      mutedRef.current = clamped === 0;
      setVolumeShown(clamped);
      setMuted(clamped === 0);
      try {
        await call('player_set_volume', { volume: clamped });
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [toast],
  );

  const toggleMute = useCallback(async () => {
    if (mutedRef.current) {
      await setVolume(lastVolume.current === 0 ? DEFAULT_VOLUME : lastVolume.current);
    } else {
      lastVolume.current = volumeRef.current === 0 ? DEFAULT_VOLUME : volumeRef.current;
      await setVolume(0);
    }
  }, [setVolume]);

  const sequence = useCallback(
    async (cmd: CommandName, ids: number[]) => {
      for (const trackId of ids) await run(cmd, { trackId });
    },
    [run],
  );

  const value = useMemo<PlayerStore>(() => {
    const queue = snapshot?.queue ?? [];
    const index = snapshot?.index;
    return {
      snapshot,
      state: snapshot?.state ?? 'stopped',
      position,
      duration: snapshot?.duration_secs ?? 0,
      queue,
      currentTrack: index != null && index >= 0 ? (queue[index] ?? null) : null,
      shuffle: snapshot?.shuffle ?? false,
      repeat: snapshot?.repeat ?? 'off',
      volume,
      muted,
      hydrate,
      toggle: () => run('player_toggle'),
      next: () => run('player_next'),
      previous: () => run('player_previous'),
      stop: () => run('player_stop'),
      queueClear: () => run('player_queue_clear'),
      toggleMute,
      playQueue: (trackIds, startIndex) =>
        run('set_queue_and_play', startIndex === undefined ? { trackIds } : { trackIds, startIndex }),
      playAlbum: (albumId) => run('play_album', { albumId }),
      playArtist: (artistId) => run('play_artist', { artistId }),
      playPlaylist: (playlistId) => run('play_playlist', { playlistId }),
      // Plays the entry where it stands, so entries queued by path stay in the queue.
      playAtQueueIndex: (index) => run('player_play_index', { index }),
      queueRemoveAt: (index) => run('player_queue_remove_at', { index }),
      playNext: (trackId) => run('player_play_next', { trackId }),
      addToQueue: (trackId) => run('player_add_to_queue', { trackId }),
      // Each goes right after the current entry, so the last goes first.
      playNextMany: (ids) => sequence('player_play_next', [...ids].reverse()),
      addToQueueMany: (ids) => sequence('player_add_to_queue', ids),
      queueMove: (from, to) => run('player_queue_move', { from, to }),
      seek: async (secs) => {
        try {
          await call('player_seek', { secs });
        } catch (e) {
          toast(errorText(e), 'error');
        }
      },
      setVolume,
      setShuffle: (enabled) => run('player_set_shuffle', { enabled }),
      setRepeat: (mode) => run('player_set_repeat', { mode }),
    };
  }, [snapshot, position, volume, muted, hydrate, run, toggleMute, sequence, setVolume, toast]);

  return <PlayerContext.Provider value={value}>{children}</PlayerContext.Provider>;
}

export function usePlayer(): PlayerStore {
  const value = useContext(PlayerContext);
  if (!value) throw new Error('usePlayer must be used within PlayerProvider');
  return value;
}
