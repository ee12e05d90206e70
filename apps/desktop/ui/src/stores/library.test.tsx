import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { answerStartup, config, flush, renderHookIn, toastKinds, toastTexts } from '../test/fixtures';
import { LibraryProvider, useLibrary, useLibrarySelect, withoutEmpty } from './library';

describe('library store', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
  });
  afterEach(() => bridge.uninstall());

  const start = async () => {
    const hook = renderHookIn(useLibrary, (c) => <LibraryProvider>{c}</LibraryProvider>);
    await flush();
    return hook.result;
  };

  it('reads the settings, becomes ready and loads the library', async () => {
    const lib = await start();
    expect(lib.current.ready).toBe(true);
    expect(lib.current.folders).toEqual(['/music']);
    expect(lib.current.version).toBe(1);
    expect(bridge.calls.map((c) => c.cmd).slice(0, 5)).toEqual(['get_config', 'get_stats', 'list_albums', 'list_artists', 'list_playlists']);
  });

  it('loads the library without waiting for the settings, and is ready only with them', async () => {
    let answer!: () => void;
    bridge.answer('get_config', () => new Promise((resolve) => (answer = () => resolve(config()))));
    const lib = await start();
    expect(bridge.calls.map((c) => c.cmd)).toEqual(['get_config', 'get_stats', 'list_albums', 'list_artists', 'list_playlists']);
    expect(lib.current.version).toBe(1);
    expect(lib.current.ready).toBe(false);
    await act(async () => answer());
    expect(lib.current.ready).toBe(true);
    expect(bridge.calls).toHaveLength(5);
  });

  it('is ready with null settings when the read fails', async () => {
    bridge.fail('get_config', 'path contains invalid UTF-8 characters');
    const lib = await start();
    expect(lib.current.ready).toBe(true);
    expect(lib.current.config).toBeNull();
    expect(toastTexts()).toEqual(['Failed to read config: path contains invalid UTF-8 characters']);
  });

  it.each([
    { failing: 'get_stats', toast: true },
    { failing: 'list_albums', toast: true },
    { failing: 'list_artists', toast: false },
    { failing: 'list_playlists', toast: false },
  ])('a failing $failing keeps the other answers and still counts the reload', async ({ failing, toast }) => {
    bridge.answer('list_artists', [{ id: 1, name: 'A', track_count: 1, album_count: 1 }]);
    bridge.answer('list_playlists', [{ id: 3, name: 'Mix', is_smart: false, rules_json: null, created_at: 0, track_count: 2 }]);
    bridge.fail(failing, 'querying');
    const lib = await start();
    expect(lib.current.version).toBe(1);
    expect(toastTexts()).toEqual(toast ? ["Couldn't load library data"] : []);
    if (failing !== 'list_artists') expect(lib.current.artists).toHaveLength(1);
    if (failing !== 'list_playlists') expect(lib.current.playlists).toHaveLength(1);
  });

  it('follows scan progress and summarises the finished scan', async () => {
    const lib = await start();
    act(() => bridge.emit('scan://progress', { phase: 'scanning', processed: 25, total: 60, added: 1, updated: 0, errors: 0 }));
    expect(lib.current.scan).toEqual({ active: true, phase: 'scanning', processed: 25, total: 60 });

    // As the scan thread sends them: the summary, then the change.
    act(() => bridge.emit('scan://done', { added: 3, updated: 1, unchanged: 0, removed: 2, errors: 0, total: 6, missing_folders: [] }));
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(lib.current.scan.active).toBe(false);
    expect(lib.current.version).toBe(2);
    act(() => bridge.emit('scan://done', { added: 0, updated: 0, unchanged: 0, removed: 0, errors: 4, total: 4, missing_folders: [] }));
    // A folder gone as a whole is named, and kept until a scan finds it again.
    act(() => bridge.emit('scan://done', { added: 0, updated: 0, unchanged: 5, removed: 0, errors: 0, total: 5, missing_folders: ['/media/usb/Music'] }));
    expect(lib.current.missingFolders).toEqual(['/media/usb/Music']);
    act(() => bridge.emit('scan://done', { added: 0, updated: 0, unchanged: 5, removed: 0, errors: 0, total: 5, missing_folders: ['/a', '/b'] }));
    expect(toastTexts()).toEqual([
      'Scan finished — 3 added, 1 updated, 2 removed',
      'Scan finished — 0 added, 0 updated, 0 removed, 4 errors',
      'Scan finished — 0 added, 0 updated, 0 removed. Music folder not found: /media/usb/Music — its tracks are kept and shown as unavailable until it is back',
      'Scan finished — 0 added, 0 updated, 0 removed. Music folders not found: /a, /b — their tracks are kept and shown as unavailable until they are back',
    ]);
    expect(toastKinds()).toEqual(['success', 'error', 'error', 'error']);
    act(() => bridge.emit('scan://done', { added: 0, updated: 0, unchanged: 5, removed: 0, errors: 0, total: 5, missing_folders: [] }));
    expect(lib.current.missingFolders).toEqual([]);

    const navigated = vi.fn();
    const listener = (e: Event) => navigated((e as CustomEvent).detail);
    window.addEventListener('cv:navigate', listener);
    fireEvent.click(screen.getAllByRole('button', { name: 'Library health' })[0]);
    window.removeEventListener('cv:navigate', listener);
    expect(navigated).toHaveBeenCalledWith({ name: 'health' });
  });

  it('a finished scan reads each list once', async () => {
    await start();
    const LISTS = ['get_stats', 'list_albums', 'list_artists', 'list_playlists'];
    const loads = () => LISTS.map((cmd) => bridge.argsOf(cmd).length);
    expect(loads()).toEqual([1, 1, 1, 1]);
    act(() => bridge.emit('scan://done', { added: 1, updated: 0, unchanged: 0, removed: 0, errors: 0, total: 1, missing_folders: [] }));
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(loads()).toEqual([2, 2, 2, 2]);
  });

  it('re-renders a selector reader only when its value changes, not on scan progress', async () => {
    const seen = { renders: 0, version: 0 };
    function Lists() {
      seen.renders += 1;
      seen.version = useLibrarySelect((l) => l.version);
      useLibrarySelect((l) => l.addFolders);
      return null;
    }
    renderHookIn(
      () => null,
      (c) => (
        <LibraryProvider>
          <Lists />
          {c}
        </LibraryProvider>
      ),
    );
    await flush();
    const before = seen.renders;
    act(() => bridge.emit('scan://progress', { phase: 'scanning', processed: 1, total: 9, added: 0, updated: 0, errors: 0 }));
    act(() => bridge.emit('scan://progress', { phase: 'scanning', processed: 2, total: 9, added: 0, updated: 0, errors: 0 }));
    expect(seen.renders).toBe(before);
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(seen.version).toBe(2);
  });

  it('reloads on library://changed', async () => {
    const lib = await start();
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(lib.current.version).toBe(2);
  });

  it.each([
    { name: 'a new folder', picked: ['/new'], stored: ['/music', '/new'] },
    { name: 'a folder already stored, still scanned', picked: '/music', stored: ['/music'] },
    { name: 'empty texts dropped', picked: ['', '/b', '/b'], stored: ['/music', '/b'] },
  ])('addFolders: $name', async ({ picked, stored }) => {
    bridge.answer('plugin:dialog|open', picked);
    bridge.answer('set_music_folders', null);
    bridge.answer('scan_library', null);
    const lib = await start();
    let added: boolean | undefined;
    await act(async () => {
      added = await lib.current.addFolders();
    });
    expect(added).toBe(true);
    expect(bridge.argsOf('plugin:dialog|open')).toEqual([{ options: { title: 'Choose music folders', directory: true, multiple: true } }]);
    expect(bridge.argsOf('set_music_folders')).toEqual([{ folders: stored }]);
    const order = bridge.calls.map((c) => c.cmd).filter((c) => ['set_music_folders', 'get_config', 'get_stats', 'scan_library'].includes(c));
    expect(order.slice(-4)).toEqual(['set_music_folders', 'get_config', 'get_stats', 'scan_library']);
  });

  it('addFolders answers false for a cancelled dialog and for a failed store', async () => {
    bridge.answer('plugin:dialog|open', null);
    const lib = await start();
    await act(async () => expect(await lib.current.addFolders()).toBe(false));
    expect(bridge.argsOf('set_music_folders')).toEqual([]);

    bridge.answer('plugin:dialog|open', ['/x']);
    bridge.fail('set_music_folders', 'writing config file');
    await act(async () => expect(await lib.current.addFolders()).toBe(false));
    expect(toastTexts()).toEqual(['writing config file']);
    expect(bridge.argsOf('scan_library')).toEqual([]);
  });

  it('shows a failing scan after adding folders', async () => {
    bridge.answer('plugin:dialog|open', ['/x']);
    bridge.answer('set_music_folders', null);
    bridge.fail('scan_library', 'scan_library is not built yet');
    const lib = await start();
    await act(async () => expect(await lib.current.addFolders()).toBe(true));
    expect(toastTexts()).toEqual(['scan_library is not built yet']);
  });

  it('removeFolder scans only while folders remain, ignoring scan failures', async () => {
    let stored = ['/a', '/b'];
    bridge.answer('get_config', () => config({ music_folders: stored }));
    bridge.answer('set_music_folders', ({ folders }) => {
      stored = folders as string[];
      return null;
    });
    bridge.fail('scan_library', 'a scan is already running');
    const lib = await start();
    await act(() => lib.current.removeFolder('/a'));
    expect(bridge.argsOf('scan_library')).toHaveLength(1);
    await act(() => lib.current.removeFolder('/b'));
    expect(bridge.argsOf('set_music_folders')).toEqual([{ folders: ['/b'] }, { folders: [] }]);
    expect(bridge.argsOf('scan_library')).toHaveLength(1);
    expect(lib.current.folders).toEqual([]);
    expect(toastTexts()).toEqual([]);
  });

  it('createPlaylist answers the id and reloads the playlists, or null with a toast', async () => {
    bridge.answer('create_playlist', 9);
    const lib = await start();
    bridge.answer('list_playlists', [{ id: 9, name: 'New', is_smart: false, rules_json: null, created_at: 0, track_count: 0 }]);
    await act(async () => expect(await lib.current.createPlaylist('New')).toBe(9));
    expect(lib.current.playlists.map((p) => p.id)).toEqual([9]);
    bridge.fail('create_playlist', 'creating playlist');
    await act(async () => expect(await lib.current.createPlaylist('X')).toBeNull());
    expect(toastTexts()).toEqual(['creating playlist']);
  });

  it('leaves out albums and artists that lost their last track, and does not count them', async () => {
    const album = (id: number, track_count: number) => ({ id, title: `A${id}`, artist: null, year: null, art_path: null, track_count, duration_ms: 0, is_compilation: false, distinct_artists: 1 });
    const artist = (id: number, track_count: number) => ({ id, name: `R${id}`, track_count, album_count: track_count ? 1 : 0 });
    bridge.answer('get_stats', { track_count: 4, album_count: 3, artist_count: 2, total_duration_ms: 0 });
    bridge.answer('list_albums', [album(1, 3), album(2, 0), album(3, 1)]);
    bridge.answer('list_artists', [artist(1, 0), artist(2, 4)]);
    const lib = await start();
    expect(lib.current.albums.map((a) => a.id)).toEqual([1, 3]);
    expect(lib.current.artists.map((a) => a.id)).toEqual([2]);
    expect([lib.current.stats?.album_count, lib.current.stats?.artist_count]).toEqual([2, 1]);
    // Without both lists nothing is known to be empty.
    expect(withoutEmpty(null, [], []).stats).toBeNull();
  });

  it('keeps the count a smart playlist showed across playlist reloads', async () => {
    const list = [
      { id: 1, name: 'Jazz', is_smart: true, rules_json: '[]', created_at: 0, track_count: 0 },
      { id: 2, name: 'Mix', is_smart: false, rules_json: null, created_at: 0, track_count: 5 },
    ];
    bridge.answer('list_playlists', list);
    const lib = await start();
    const counts = () => lib.current.playlists.map((p) => p.track_count);
    act(() => lib.current.noteSmartCount(1, 20));
    // A plain playlist's stored count is its true count: it stays.
    act(() => lib.current.noteSmartCount(2, 9));
    expect(counts()).toEqual([20, 5]);
    await act(() => lib.current.refreshPlaylists());
    expect(counts()).toEqual([20, 5]);
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(counts()).toEqual([20, 5]);
  });

  it('shows the library while the playlists are still being counted', async () => {
    let answer!: (v: unknown) => void;
    bridge.answer('list_artists', [{ id: 1, name: 'A', track_count: 1, album_count: 1 }]);
    bridge.answer('list_playlists', () => new Promise((resolve) => (answer = resolve)));
    const lib = await start();
    expect([lib.current.version, lib.current.artists.length, lib.current.playlists.length]).toEqual([1, 1, 0]);
    await act(async () => answer([{ id: 1, name: 'Jazz', is_smart: true, rules_json: '[]', created_at: 0, track_count: 7 }]));
    expect(lib.current.playlists.map((p) => p.track_count)).toEqual([7]);
  });

  it('takes a smart playlist count the list moved over the one it showed before', async () => {
    const jazz = (track_count: number) => [{ id: 1, name: 'Jazz', is_smart: true, rules_json: '[]', created_at: 0, track_count }];
    bridge.answer('list_playlists', jazz(3));
    const lib = await start();
    act(() => lib.current.noteSmartCount(1, 3));
    // A track that matches the rules came in: the list counts it, and so does the sidebar.
    bridge.answer('list_playlists', jazz(4));
    act(() => bridge.emit('library://changed'));
    await flush();
    expect(lib.current.playlists[0].track_count).toBe(4);
    bridge.answer('list_playlists', jazz(2));
    await act(() => lib.current.refreshPlaylists());
    expect(lib.current.playlists[0].track_count).toBe(2);
  });
});
