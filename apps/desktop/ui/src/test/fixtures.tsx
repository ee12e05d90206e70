import { act, render } from '@testing-library/react';
import type { ReactNode } from 'react';
import type { FakeBridge } from '../bridge/fake';
import { blankTrack, type QueueItem, type Track } from '../bridge/records';
import type { AppConfig } from '../bridge/records.gen';
import { ToastStack } from '../components/ToastStack';
import { LibraryProvider } from '../stores/library';
import { PlayerProvider, type PlayerSnapshot } from '../stores/player';
import { ToastProvider } from '../stores/toasts';

export function config(overrides: Partial<AppConfig> = {}): AppConfig {
  return {
    music_folders: ['/music'],
    download_dir: '/data/downloads',
    incomplete_dir: '/data/incomplete',
    slskd: { bin_path: null, data_dir: '/data/slskd' },
    external_slskd: null,
    playback: { volume: 1, gapless: true, replaygain_enabled: false, replaygain_preamp_db: 0, eq_bands: [0, 0, 0, 0, 0] },
    soulseek: {
      username: null,
      password: null,
      share_folders: [],
      upload_slots: 1,
      download_slots: 2,
      upload_speed_limit_kbps: 1000,
      download_speed_limit_kbps: 1000,
      auto_join_rooms: [],
      sharing_paused: false,
      keep_chat_history: true,
    },
    lastfm: { api_key: null, api_secret: null, username: null, session_key: null },
    organize: { pattern: '%albumartist%/%album%/%track% - %title%', auto_organize_downloads: false },
    ...overrides,
  };
}

/** A track record with every key the native side sends: empty values unless given. */
export function makeTrack(fields: Partial<Track> = {}): Track {
  return { ...blankTrack(1), ...fields };
}

export function item(id: number): QueueItem {
  return { id, path: `/music/${id}.flac`, title: `T${id}`, artist: null, album: null, rg_track_gain: null, rg_album_gain: null, duration: 100 };
}

/** A snapshot without `next_index` unless given: the page then steps by the queue's own rules. */
export function playerState(ids: number[], index: number | null = null, overrides: Partial<PlayerSnapshot> = {}): PlayerSnapshot {
  return { state: 'stopped', index, position_secs: 0, duration_secs: null, shuffle: false, repeat: 'off', queue: ids.map(item), ...overrides };
}

/** Answers for every load the stores make at start, each overridable afterwards. */
export function answerStartup(bridge: FakeBridge, cfg: AppConfig = config()): void {
  bridge.answer('get_config', () => cfg);
  bridge.answer('get_stats', { track_count: 0, album_count: 0, artist_count: 0, total_duration_ms: 0 });
  bridge.answer('list_albums', []);
  bridge.answer('list_artists', []);
  bridge.answer('list_playlists', []);
  bridge.answer('get_player_state', playerState([]));
  bridge.answer('player_set_volume', null);
  bridge.answer('recently_played', []);
  bridge.answer('recently_added', []);
  bridge.answer('downloads_list', { albums: [], gone_count: 0, last_7d: 0, total_size: 0, tracks: [] });
  bridge.answer('lastfm_status', { configured: false, connected: false, username: null });
  bridge.answer('slsk_status', { running: false, connected: false, logged_in: false });
  bridge.answer('list_transfers', []);
  bridge.answer('wishlist_list', []);
  bridge.answer('get_app_version', '0.1.52');
}

/** Lets pending bridge answers and the effects they cause run. */
export async function flush(): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 50; i++) await Promise.resolve();
  });
}

/** A hook's latest value, read from a component rendered inside the given providers. */
export function renderHookIn<T>(useHook: () => T, wrap: (children: ReactNode) => ReactNode) {
  const result = { current: undefined as unknown as T };
  function Probe() {
    result.current = useHook();
    return null;
  }
  const view = render(
    <ToastProvider>
      {wrap(<Probe />)}
      <ToastStack />
    </ToastProvider>,
  );
  return { result, ...view };
}

/** The page's stores around a view, with the toast stack, as the frame mounts them. */
export function inStores(ui: ReactNode) {
  return (
    <ToastProvider>
      <LibraryProvider>
        <PlayerProvider>{ui}</PlayerProvider>
      </LibraryProvider>
      <ToastStack />
    </ToastProvider>
  );
}

export const renderInStores = (ui: ReactNode) => render(inStores(ui));

export const toastTexts = () => [...document.querySelectorAll('.cv-toast-text')].map((n) => n.textContent);
export const toastKinds = () => [...document.querySelectorAll('.cv-toast')].map((n) => n.className.replace('cv-toast cv-toast-', ''));

/**
 * Puts a style sheet of the source folder on the page, as the app loads it (Vitest hands
 * imported sheets to the page empty); `near` is the caller's `import.meta.url`. Returns the
 * element, to remove afterwards.
 */
export async function addSheet(file: string, near: string): Promise<HTMLStyleElement> {
  const fs = (await import(/* @vite-ignore */ 'node:fs' as string)) as { readFileSync(file: URL, encoding: 'utf8'): string };
  const style = document.createElement('style');
  style.textContent = fs.readFileSync(new URL(file, near), 'utf8');
  document.head.append(style);
  return style;
}
