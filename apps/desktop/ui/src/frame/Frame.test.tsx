import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { App } from '../App';
import { NAVIGATE_EVENT } from '../components/routes';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { answerStartup, config, flush, makeTrack, playerState } from '../test/fixtures';

// The top bar's heading; detail views carry a heading of their own.
const title = () => document.querySelector('.cv-topbar-title')?.textContent;

describe('frame', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
  });
  afterEach(() => bridge.uninstall());

  const start = async () => {
    render(<App />);
    await flush();
  };

  it('shows the boot screen until the settings are read', async () => {
    bridge.holdListens();
    let release!: () => void;
    bridge.answer('get_config', () => new Promise((r) => (release = () => r(config()))));
    render(<App />);
    expect(screen.getByText('Loading…')).toBeTruthy();
    await act(async () => release());
    await flush();
    expect(title()).toBe('Home');
  });

  describe('start-up of a large library', () => {
    const LIBRARY = ['get_stats', 'list_albums', 'list_artists', 'list_playlists'];
    const HOME = ['recently_played', 'recently_added', 'downloads_list'];
    const ANSWERS: Record<string, unknown> = {
      get_config: config(),
      get_stats: { track_count: 3, album_count: 1, artist_count: 1, total_duration_ms: 540000 },
      list_albums: [{ id: 7, title: 'Blue', artist: 'Ann', year: 2001, art_path: null, track_count: 3, duration_ms: 540000, is_compilation: false, distinct_artists: 1 }],
      list_artists: [{ id: 2, name: 'Ann', track_count: 3, album_count: 1 }],
      list_playlists: [],
      recently_played: [],
      recently_added: [makeTrack({ id: 5, title: 'One', artist: 'Ann', album_artist: 'Ann', album: 'Blue' })],
      downloads_list: { tracks: [], total: 0 },
    };
    const EMPTY_TEXTS = ['Your library is empty', 'Nothing here yet'];

    // Every answer waits until its command is released (all calls of it at once).
    let pending: Map<string, (() => void)[]>;
    const hold = (cmds: string[], answers: Record<string, unknown> = ANSWERS) => {
      for (const cmd of cmds)
        bridge.answer(cmd, () => new Promise((resolve) => pending.set(cmd, [...(pending.get(cmd) ?? []), () => resolve(answers[cmd])])));
    };
    const release = async (cmds: string[]) => {
      for (const cmd of cmds) {
        const waiting = pending.get(cmd) ?? [];
        pending.delete(cmd);
        await act(async () => waiting.forEach((answer) => answer()));
        await flush();
      }
    };
    // Texts in any node the page added, also in one replaced again before anyone looked.
    let seen: Set<string>;
    let observer: MutationObserver;
    beforeEach(() => {
      pending = new Map();
      seen = new Set();
      observer = new MutationObserver((records) => {
        for (const r of records) {
          const nodes = r.type === 'characterData' ? [r.target] : [...r.addedNodes];
          for (const node of nodes) for (const text of EMPTY_TEXTS) if (node.textContent?.includes(text)) seen.add(text);
        }
      });
      observer.observe(document.body, { childList: true, subtree: true, characterData: true });
    });
    afterEach(() => observer.disconnect());

    it.each([
      { order: 'library first', releases: [['get_config'], LIBRARY, HOME] },
      { order: 'home first', releases: [HOME, ['get_config'], LIBRARY] },
      { order: 'settings last', releases: [LIBRARY, HOME, ['get_config']] },
    ])('asks for the first view at once and never shows an empty page before its answers ($order)', async ({ releases }) => {
      hold(['get_config', ...LIBRARY, ...HOME]);
      render(<App />);
      await flush();
      // Nothing has answered, and every load of the home view is already out.
      expect([...pending.keys()].sort()).toEqual(['get_config', ...LIBRARY, ...HOME].sort());
      for (const step of releases) await release(step);
      expect(title()).toBe('Home');
      expect(document.querySelector('.cv-stats-row')?.textContent).toContain('3 tracks');
      expect([...document.querySelectorAll('.cv-grid .cv-album-card-title')].map((n) => n.textContent)).toEqual(['Blue']);
      expect([...seen]).toEqual([]);
      // The store's first load completing is no reason to ask again.
      expect(HOME.map((cmd) => bridge.argsOf(cmd).length)).toEqual([1, 1, 1]);
      // A later reload does.
      act(() => bridge.emit('library://changed'));
      await flush();
      await release([...LIBRARY, ...HOME]);
      expect(HOME.map((cmd) => bridge.argsOf(cmd).length)).toEqual([2, 2, 2]);
    });

    it('shows the empty library once the answer says so', async () => {
      hold([...LIBRARY, ...HOME], { ...ANSWERS, get_stats: { track_count: 0, album_count: 0, artist_count: 0, total_duration_ms: 0 }, list_albums: [], list_artists: [], recently_added: [] });
      render(<App />);
      await flush();
      await release(HOME);
      expect(title()).toBe('Home');
      expect([...seen]).toEqual([]);
      await release(LIBRARY);
      expect(screen.getByText('Your library is empty')).toBeTruthy();
    });
  });

  it('first run: a chosen folder is stored and scanned, then the shell replaces the screen', async () => {
    let folders: string[] = [];
    bridge.answer('get_config', () => config({ music_folders: folders }));
    bridge.answer('plugin:dialog|open', ['/home/u/Music']);
    bridge.answer('set_music_folders', (args) => {
      folders = args.folders as string[];
      return null;
    });
    bridge.answer('scan_library', null);
    await start();
    const choose = screen.getByRole('button', { name: 'Choose your music folder' });
    fireEvent.click(choose);
    await flush();
    expect(bridge.argsOf('set_music_folders')).toEqual([{ folders: ['/home/u/Music'] }]);
    expect(bridge.argsOf('scan_library')).toHaveLength(1);
    expect(title()).toBe('Home');
  });

  it('first run shows scan progress', async () => {
    bridge.answer('get_config', config({ music_folders: [] }));
    await start();
    act(() => bridge.emit('scan://progress', { phase: 'collecting', processed: 0, total: null }));
    expect(screen.getByText('Looking for music…')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Scanning…' })).toHaveProperty('disabled', true);
    act(() => bridge.emit('scan://progress', { phase: 'scanning', processed: 1200, total: 4000 }));
    expect(screen.getByText('Scanning: 1,200 / 4,000 files')).toBeTruthy();
    expect(screen.getByRole('progressbar').getAttribute('aria-valuenow')).toBe('30');
  });

  it('shows the shell, not the first run, when the settings cannot be read', async () => {
    bridge.fail('get_config', 'path contains invalid UTF-8 characters');
    await start();
    expect(title()).toBe('Home');
    expect(screen.queryByText('Choose your music folder')).toBeNull();
  });

  // One route per test: each renders a whole view, and a loaded machine must not run them
  // all within one test's time budget.
  it.each(['Albums', 'Artists', 'Songs', 'Browse', 'Folders', 'Downloads', 'Library health', 'Duplicates', 'Soulseek', 'Chat', 'Home'])(
    'the sidebar button %s opens its route',
    async (label) => {
      await start();
      if (label === 'Home') fireEvent.click(screen.getAllByRole('button', { name: 'Albums' })[0]);
      fireEvent.click(screen.getAllByRole('button', { name: label })[0]);
      expect(title()).toBe(label);
    },
  );

  it('follows cv:navigate and ignores one without a route', async () => {
    await start();
    act(() => {
      window.dispatchEvent(new CustomEvent('cv:navigate', { detail: { name: 'album', albumId: 3 } }));
    });
    expect(title()).toBe('Library');
    act(() => {
      window.dispatchEvent(new CustomEvent('cv:navigate'));
    });
    expect(title()).toBe('Library');
  });

  it('keeps one scroll offset per route name', async () => {
    await start();
    const pane = screen.getByTestId('view-pane');
    const go = (route: object) => act(() => void window.dispatchEvent(new CustomEvent('cv:navigate', { detail: route })));
    go({ name: 'albums' });
    pane.scrollTop = 400;
    go({ name: 'album', albumId: 1 });
    expect(pane.scrollTop).toBe(0);
    pane.scrollTop = 250;
    go({ name: 'album', albumId: 2 });
    expect(pane.scrollTop).toBe(250);
    go({ name: 'albums' });
    expect(pane.scrollTop).toBe(400);
    go({ name: 'albums' });
    expect(pane.scrollTop).toBe(400);
  });

  it('badges active downloads and unread chat, capped at 99+', async () => {
    bridge.answer('list_transfers', ['downloading', 'queued', 'paused', 'completed', 'failed'].map((state, id) => ({ id, username: 'u', filename: `f${id}`, state })));
    await start();
    const badge = (label: string) => screen.getByRole('button', { name: new RegExp(`^${label}`) }).querySelector('.cv-badge')?.textContent;
    expect(badge('Downloads')).toBe('3');
    expect(badge('Chat')).toBeUndefined();
    const send = (n: number) =>
      act(() => {
        for (let i = 0; i < n; i++) bridge.emit('chat://message', { id: 0, kind: 'room', room: 'r', peer: null, username: 'x', text: 't', ts: 1 });
      });
    send(99);
    expect(badge('Chat')).toBe('99');
    send(1);
    expect(badge('Chat')).toBe('99+');
  });

  it('creates a playlist from the sidebar field and opens it', async () => {
    bridge.answer('create_playlist', 4);
    await start();
    expect(screen.getByText('No playlists yet')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'New playlist' }));
    const field = screen.getByPlaceholderText('Playlist name');
    expect(document.activeElement).toBe(field);
    bridge.answer('list_playlists', [{ id: 4, name: 'Road trip', is_smart: false, rules_json: null, created_at: 0, track_count: 0 }]);
    fireEvent.change(field, { target: { value: '  Road trip ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(bridge.argsOf('create_playlist')).toEqual([{ name: 'Road trip' }]);
    expect(screen.queryByPlaceholderText('Playlist name')).toBeNull();
    expect(title()).toBe('Library');
    expect(screen.getByRole('button', { name: /Road trip/ }).className).toContain('cv-nav-active');
  });

  it('shows the version, or a dash when it fails', async () => {
    bridge.fail('get_app_version', 'x');
    await start();
    expect(screen.getByText('v—')).toBeTruthy();
  });

  describe('keyboard', () => {
    beforeEach(() => {
      bridge.answer('get_player_state', playerState([1], 0));
      for (const cmd of ['player_toggle', 'player_next', 'player_previous']) bridge.answer(cmd, playerState([1], 0));
    });

    it.each([
      { name: 'Space on the page toggles', target: 'body', key: { key: ' ' }, cmd: 'player_toggle', called: true },
      { name: 'Space on a button does not', target: 'button', key: { key: ' ' }, cmd: 'player_toggle', called: false },
      { name: 'Space in a field does not', target: 'input', key: { key: ' ' }, cmd: 'player_toggle', called: false },
      { name: 'Ctrl+Right skips', target: 'body', key: { key: 'ArrowRight', ctrlKey: true }, cmd: 'player_next', called: true },
      { name: 'Cmd+Left goes back', target: 'body', key: { key: 'ArrowLeft', metaKey: true }, cmd: 'player_previous', called: true },
      { name: 'Ctrl+Right in a field moves the caret', target: 'input', key: { key: 'ArrowRight', ctrlKey: true }, cmd: 'player_next', called: false },
    ])('$name', async ({ target, key, cmd, called }) => {
      await start();
      const el =
        target === 'body'
          ? document.body
          : target === 'button'
            ? screen.getAllByRole('button', { name: 'Albums' })[0]
            : (fireEvent.click(screen.getByRole('button', { name: 'New playlist' })), screen.getByPlaceholderText('Playlist name'));
      const event = new KeyboardEvent('keydown', { bubbles: true, cancelable: true, ...key });
      act(() => void el.dispatchEvent(event));
      await flush();
      expect(bridge.argsOf(cmd)).toHaveLength(called ? 1 : 0);
      expect(event.defaultPrevented).toBe(called);
    });

    it('Ctrl+F opens the quick search even in a field; Escape closes it; Ctrl+Shift+S opens Soulseek', async () => {
      await start();
      fireEvent.click(screen.getByRole('button', { name: 'New playlist' }));
      fireEvent.keyDown(screen.getByPlaceholderText('Playlist name'), { key: 'f', ctrlKey: true });
      expect(screen.getByRole('dialog', { name: 'Search' })).toBeTruthy();
      fireEvent.keyDown(window, { key: 'Escape' });
      expect(screen.queryByRole('dialog')).toBeNull();
      fireEvent.keyDown(document.body, { key: 'S', ctrlKey: true, shiftKey: true });
      expect(title()).toBe('Soulseek');
      expect(screen.queryByRole('dialog')).toBeNull();
    });

    it.each([
      { name: 'offline, on the selected tab', online: false, focused: () => screen.getByRole('tab', { name: 'Search' }) },
      { name: 'logged in, in the search field', online: true, focused: () => screen.getByRole('searchbox', { name: 'Search the Soulseek network' }) },
    ])('Ctrl+Shift+S puts the focus in the Soulseek view: $name', async ({ online, focused }) => {
      if (online) {
        bridge.answer('slsk_status', { running: true, connected: true, logged_in: true, username: 'me' });
        for (const cmd of ['search_history', 'search_saved', 'slsk_known_peers']) bridge.answer(cmd, []);
      }
      await start();
      const albums = screen.getAllByRole('button', { name: 'Albums' })[0];
      albums.focus();
      act(() => void fireEvent.keyDown(albums, { key: 'S', ctrlKey: true, shiftKey: true }));
      await flush();
      expect(document.activeElement).toBe(focused());
      // A view opened from the sidebar leaves the focus there (a click focuses the button).
      albums.focus();
      act(() => fireEvent.click(albums));
      await flush();
      expect(document.activeElement).toBe(albums);
    });

    it('puts the focus in the new view when the control that had it went with the old one', async () => {
      await start();
      const pane = screen.getByTestId('view-pane');
      (pane.querySelector('button') as HTMLElement).focus();
      act(() => void window.dispatchEvent(new CustomEvent(NAVIGATE_EVENT, { detail: { name: 'settings' } })));
      await flush();
      expect([title(), pane.contains(document.activeElement)]).toEqual(['Settings', true]);
    });

    it('puts the focus in the view the quick search opens, also when the control that opened it went with the old view', async () => {
      await start();
      const pane = screen.getByTestId('view-pane');
      const opener = pane.querySelector('button') as HTMLElement;
      opener.focus();
      act(() => void fireEvent.keyDown(opener, { key: 'f', ctrlKey: true }));
      await flush();
      const field = screen.getByRole('textbox', { name: 'Search your library' });
      fireEvent.change(field, { target: { value: 'blue' } });
      await flush();
      // Its last entry: search Soulseek.
      act(() => void fireEvent.keyDown(field, { key: 'ArrowUp' }));
      act(() => void fireEvent.keyDown(field, { key: 'Enter' }));
      await flush();
      expect([title(), screen.queryByRole('dialog'), document.activeElement]).toEqual(['Soulseek', null, screen.getByRole('tab', { name: 'Search' })]);
    });
  });
});
