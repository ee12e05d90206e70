import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { PlayerEvent, PlayerState, QueueItem } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { useToast } from './toasts';

const DEFAULT_VOLUME = 0.8;

/**
 * The player state that changes with the queue, the transport or the volume.
 * The position is not part of it: it changes several times a second and has
 * a context of its own, so views that do not show it stay still while it runs.
 */
export interface PlayerStore {
  snapshot: PlayerState | null;
  state: string;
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

/** The playing position (whole seconds, see `shownPosition`) and the length of the current entry. */
export interface PlayerPosition {
  position: number;
  duration: number;
}

/**
 * The position as the views show it: to the nearest whole second, as the times are written.
 * The player reports it twice a second, and every change costs the page a style, layout and
 * paint pass; a report within the second already shown changes nothing.
 */
export function shownPosition(secs: number): number {
  return Math.max(0, Math.round(secs));
}

function sameEntry(shown: QueueItem | undefined, next: QueueItem): boolean {
  return shown !== undefined && shown.id === next.id && shown.path === next.path;
}

const PlayerContext = createContext<PlayerStore | null>(null);
const PositionContext = createContext<PlayerPosition | null>(null);

/** The snapshot after one player event; null stays null, and an event that changes nothing keeps the same object. */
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
      return event.duration_secs === snapshot.duration_secs ? snapshot : { ...snapshot, duration_secs: event.duration_secs };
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
    setPosition(shownPosition(next.position_secs ?? 0));
  }, []);

  /** Takes the snapshot a command answers; a failure keeps the old one. */
  const run = useCallback(
    async (pending: Promise<PlayerState>) => {
      try {
        take(await pending);
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [take, toast],
  );

  const hydrate = useCallback(async () => {
    await call('get_player_state').then(take, (e) => toast(`Failed to read player state: ${errorText(e)}`, 'error'));
    await call('get_config').then(
      (config) => {
        const stored = config?.playback?.volume;
        if (typeof stored !== 'number') return;
        volumeRef.current = stored;
        setVolumeShown(stored);
      },
      // The default volume stays.
      () => undefined,
    );
    // The output starts at full volume; align it with what the bar shows, once.
    if (!volumeSent.current) {
      volumeSent.current = true;
      await call('player_set_volume', { volume: volumeRef.current }).catch((e) => toast(errorText(e), 'error'));
    }
  }, [take, toast]);

  useEffect(() => {
    void hydrate();
  }, [hydrate]);

  useEvent<PlayerEvent>('player://event', (event) => {
    if (!snapshotRef.current) return;
    // A track the shown queue does not hold at that place means the queue was replaced
    // natively (a listening party): the whole snapshot is read again.
    if (event.kind === 'track_changed' && !sameEntry(snapshotRef.current.queue[event.index], event.track)) {
      void call('get_player_state').then(take, () => undefined);
    }
    if (event.kind === 'position') setPosition(shownPosition(event.secs));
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

  // One call after the other, each answered before the next is sent.
  const sequence = useCallback(
    async (ids: number[], send: (trackId: number) => Promise<PlayerState>) => {
      for (const trackId of ids) await run(send(trackId));
    },
    [run],
  );

  const value = useMemo<PlayerStore>(() => {
    const queue = snapshot?.queue ?? [];
    const index = snapshot?.index;
    return {
      snapshot,
      state: snapshot?.state ?? 'stopped',
      queue,
      currentTrack: index != null && index >= 0 ? (queue[index] ?? null) : null,
      shuffle: snapshot?.shuffle ?? false,
      repeat: snapshot?.repeat ?? 'off',
      volume,
      muted,
      hydrate,
      toggle: () => run(call('player_toggle')),
      next: () => run(call('player_next')),
      previous: () => run(call('player_previous')),
      stop: () => run(call('player_stop')),
      queueClear: () => run(call('player_queue_clear')),
      toggleMute,
      playQueue: (trackIds, startIndex) =>
        run(call('set_queue_and_play', startIndex === undefined ? { trackIds } : { trackIds, startIndex })),
      playAlbum: (albumId) => run(call('play_album', { albumId })),
      playArtist: (artistId) => run(call('play_artist', { artistId })),
      playPlaylist: (playlistId) => run(call('play_playlist', { playlistId })),
      // Plays the entry where it stands, so entries queued by path stay in the queue.
      playAtQueueIndex: (index) => run(call('player_play_index', { index })),
      queueRemoveAt: (index) => run(call('player_queue_remove_at', { index })),
      playNext: (trackId) => run(call('player_play_next', { trackId })),
      addToQueue: (trackId) => run(call('player_add_to_queue', { trackId })),
      // Each goes right after the current entry, so the last goes first.
      playNextMany: (ids) => sequence([...ids].reverse(), (trackId) => call('player_play_next', { trackId })),
      addToQueueMany: (ids) => sequence(ids, (trackId) => call('player_add_to_queue', { trackId })),
      queueMove: (from, to) => run(call('player_queue_move', { from, to })),
      seek: async (secs) => {
        try {
          await call('player_seek', { secs });
        } catch (e) {
          toast(errorText(e), 'error');
        }
      },
      setVolume,
      setShuffle: (enabled) => run(call('player_set_shuffle', { enabled })),
      setRepeat: (mode) => run(call('player_set_repeat', { mode })),
    };
  }, [snapshot, volume, muted, hydrate, run, toggleMute, sequence, setVolume, toast]);

  const duration = snapshot?.duration_secs ?? 0;
  const shown = useMemo<PlayerPosition>(() => ({ position, duration }), [position, duration]);

  return (
    <PlayerContext.Provider value={value}>
      <PositionContext.Provider value={shown}>{children}</PositionContext.Provider>
    </PlayerContext.Provider>
  );
}

export function usePlayer(): PlayerStore {
  const value = useContext(PlayerContext);
  if (!value) throw new Error('usePlayer must be used within PlayerProvider');
  return value;
}

/** The position and length of the current entry; a reader re-renders when the shown second changes. */
export function usePlayerPosition(): PlayerPosition {
  const value = useContext(PositionContext);
  if (!value) throw new Error('usePlayerPosition must be used within PlayerProvider');
  return value;
}
