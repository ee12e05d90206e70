import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { PlayerEvent, PlayerState, QueueItem } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { createStore, provided, useStoreSelect, useStoreState, type Store } from './store';
import { useToast, type ShowToast } from './toasts';

const DEFAULT_VOLUME = 0.8;

/**
 * The player as the page shows it: get_player_state's answer with the events laid over it. A
 * track change that leaves out what plays next leaves `next_index` absent, and the page then
 * steps by the queue's own rules.
 */
export type PlayerSnapshot = Omit<PlayerState, 'next_index'> & Partial<Pick<PlayerState, 'next_index'>>;

/**
 * The player state that changes with the queue, the transport or the volume.
 * The position is not part of it: it changes several times a second and has
 * a context of its own, so views that do not show it stay still while it runs.
 */
export interface PlayerStore {
  snapshot: PlayerSnapshot | null;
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
  /** False when the seek failed (its error is shown). */
  seek(secs: number): Promise<boolean>;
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

const PlayerContext = createContext<PlayerModel | null>(null);

/** The snapshot after one player event; null stays null, and an event that changes nothing keeps the same object. */
export function applyPlayerEvent(snapshot: PlayerSnapshot | null, event: PlayerEvent): PlayerSnapshot | null {
  if (!snapshot) return null;
  switch (event.kind) {
    case 'state_changed':
      return { ...snapshot, state: event.state };
    case 'track_changed': {
      const queue = snapshot.queue.slice();
      if (event.index >= 0 && event.index < queue.length) queue[event.index] = event.track;
      return { ...snapshot, index: event.index, queue, next_index: event.next_index };
    }
    case 'position':
      return event.duration_secs === snapshot.duration_secs ? snapshot : { ...snapshot, duration_secs: event.duration_secs };
    case 'queue_ended':
      return { ...snapshot, state: 'stopped', index: null };
    default:
      return snapshot;
  }
}

/** What the toast says of an entry the player stepped past because its file could not be opened. */
export function openFailedText(entry: QueueItem | undefined, path: string): string {
  const name = entry?.title || path.split('/').pop() || path;
  return `Skipped “${name}” — its file could not be opened: ${path}`;
}

interface PlayerModel {
  store: Store<PlayerStore>;
  position: Store<PlayerPosition>;
  onEvent(event: PlayerEvent): void;
}

/** The fields the views read off a snapshot. */
function snapshotFields(snapshot: PlayerSnapshot | null) {
  const queue = snapshot?.queue ?? [];
  const index = snapshot?.index;
  return {
    snapshot,
    state: snapshot?.state ?? 'stopped',
    queue,
    currentTrack: index != null && index >= 0 ? (queue[index] ?? null) : null,
    shuffle: snapshot?.shuffle ?? false,
    repeat: snapshot?.repeat ?? 'off',
  };
}

type SnapshotActions = Pick<
  PlayerStore,
  | 'toggle'
  | 'next'
  | 'previous'
  | 'stop'
  | 'queueClear'
  | 'playQueue'
  | 'playAlbum'
  | 'playArtist'
  | 'playPlaylist'
  | 'playAtQueueIndex'
  | 'queueRemoveAt'
  | 'playNext'
  | 'addToQueue'
  | 'playNextMany'
  | 'addToQueueMany'
  | 'queueMove'
  | 'setShuffle'
  | 'setRepeat'
>;

/** The commands that answer the player's snapshot: the transport, the queue and its modes. */
function snapshotActions(run: (pending: Promise<PlayerState>) => Promise<void>): SnapshotActions {
  // One call after the other, each answered before the next is sent.
  const sequence = async (ids: number[], send: (trackId: number) => Promise<PlayerState>) => {
    for (const trackId of ids) await run(send(trackId));
  };

  return {
    toggle: () => run(call('player_toggle')),
    next: () => run(call('player_next')),
    previous: () => run(call('player_previous')),
    stop: () => run(call('player_stop')),
    queueClear: () => run(call('player_queue_clear')),
    playQueue: (trackIds, startIndex) => run(call('set_queue_and_play', startIndex === undefined ? { trackIds } : { trackIds, startIndex })),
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
    setShuffle: (enabled) => run(call('player_set_shuffle', { enabled })),
    setRepeat: (mode) => run(call('player_set_repeat', { mode })),
  };
}

function createPlayer(toast: ShowToast): PlayerModel {
  const position = createStore<PlayerPosition>({ position: 0, duration: 0 });
  // The volume an unmute goes back to.
  let lastVolume = DEFAULT_VOLUME;
  let volumeSent = false;

  // Without a current entry there is nothing to show a time for, though a cleared queue leaves
  // the engine paused on its old track and the snapshot still carries that track's times.
  const holdsEntry = (snapshot: PlayerSnapshot | null) => snapshotFields(snapshot).currentTrack !== null;
  const show = (snapshot: PlayerSnapshot | null) => {
    if (snapshot === store.get().snapshot) return;
    store.set(snapshotFields(snapshot));
    position.set(holdsEntry(snapshot) ? { duration: snapshot?.duration_secs ?? 0 } : { position: 0, duration: 0 });
  };
  const take = (next: PlayerState) => {
    show(next);
    position.set({ position: holdsEntry(next) ? shownPosition(next.position_secs ?? 0) : 0 });
  };

  /** Takes the snapshot a command answers; a failure keeps the old one. */
  const run = async (pending: Promise<PlayerState>) => {
    try {
      take(await pending);
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const setVolume = async (v: number) => {
    const clamped = Math.min(1, Math.max(0, Number.isFinite(v) ? v : 0));
    store.set({ volume: clamped, muted: clamped === 0 });
    try {
      await call('player_set_volume', { volume: clamped });
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const store = createStore<PlayerStore>({
    ...snapshotFields(null),
    volume: DEFAULT_VOLUME,
    muted: false,
    async hydrate() {
      await call('get_player_state').then(take, (e) => toast(`Failed to read player state: ${errorText(e)}`, 'error'));
      await call('get_config').then(
        (config) => {
          const stored = config.playback.volume;
          if (stored !== null) store.set({ volume: stored });
        },
        // The default volume stays.
        () => undefined,
      );
      // The output starts at full volume; align it with what the bar shows, once.
      if (!volumeSent) {
        volumeSent = true;
        await call('player_set_volume', { volume: store.get().volume }).catch((e) => toast(errorText(e), 'error'));
      }
    },
    ...snapshotActions(run),
    async toggleMute() {
      const { muted, volume } = store.get();
      if (muted) {
        await setVolume(lastVolume === 0 ? DEFAULT_VOLUME : lastVolume);
      } else {
        lastVolume = volume === 0 ? DEFAULT_VOLUME : volume;
        await setVolume(0);
      }
    },
    async seek(secs) {
      try {
        await call('player_seek', { secs });
        return true;
      } catch (e) {
        toast(errorText(e), 'error');
        return false;
      }
    },
    setVolume,
  });

  return {
    store,
    position,
    onEvent(event) {
      const shown = store.get().snapshot;
      if (!shown) return;
      // A track the shown queue does not hold at that place means the queue was replaced
      // natively (a listening party): the whole snapshot is read again.
      if (event.kind === 'track_changed' && !sameEntry(shown.queue[event.index], event.track)) {
        void call('get_player_state').then(take, () => undefined);
      }
      if (event.kind === 'position' && holdsEntry(shown)) position.set({ position: shownPosition(event.secs) });
      if (event.kind === 'queue_ended') position.set({ position: 0 });
      if (event.kind === 'open_failed') toast(openFailedText(shown.queue[event.index], event.path), 'error');
      show(applyPlayerEvent(shown, event));
    },
  };
}

export function PlayerProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [player] = useState(() => createPlayer(toast));
  useEffect(() => void player.store.get().hydrate(), [player]);
  useEvent('player://event', player.onEvent);
  return <PlayerContext.Provider value={player}>{children}</PlayerContext.Provider>;
}

export function usePlayer(): PlayerStore {
  return useStoreState(provided(useContext(PlayerContext), 'usePlayer', 'PlayerProvider').store);
}

/**
 * One value read off the player state; the reader re-renders only when that value changes (by
 * `Object.is`), so a view that shows the track alone stays still on a new length or volume.
 * `select` answers a field, or something made of primitives; a new object each call never settles.
 */
export function usePlayerSelect<T>(select: (player: PlayerStore) => T): T {
  const { store } = provided(useContext(PlayerContext), 'usePlayerSelect', 'PlayerProvider');
  return useStoreSelect(store, select);
}

/** The position and length of the current entry; a reader re-renders when the shown second changes. */
export function usePlayerPosition(): PlayerPosition {
  return useStoreState(provided(useContext(PlayerContext), 'usePlayerPosition', 'PlayerProvider').position);
}
