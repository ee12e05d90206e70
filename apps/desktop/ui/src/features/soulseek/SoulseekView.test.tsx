import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { SearchResult } from '../../bridge/records.gen';
import type { Route } from '../../components/routes';
import { answerStartup, config, flush, inStores, toastTexts } from '../../test/fixtures';
import { answerSoulseek, clickButton, ONLINE, openTab, showSoulseek, soulseekTree, transfer, watchItem } from './harness';
import { LEGAL_DISMISSED_KEY } from './LegalNotice';

const answer = (username: string, files: string[], fields: Partial<SearchResult> = {}): SearchResult => ({
  username,
  upload_speed: 2048,
  has_free_slot: true,
  files: files.map((filename, i) => ({ filename, size: 1000 + i, bitrate: /\.(flac|aif)$/i.test(filename) ? 1000 : 320, length: 200 })),
  ...fields,
});

describe('Soulseek view', () => {
  let bridge: FakeBridge;
  let navigate: ReturnType<typeof vi.fn<(route: Route) => void>>;
  beforeEach(() => {
    window.localStorage.clear();
    bridge = installFakeBridge();
    answerStartup(bridge);
    navigate = vi.fn<(route: Route) => void>();
    answerSoulseek(bridge);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const view = (query?: string) => soulseekTree(navigate, query);
  const show = (query?: string) => showSoulseek(navigate, query);
  const button = (name: string | RegExp) => screen.getByRole('button', { name });
  const click = clickButton;
  const field = () => screen.getByRole('searchbox', { name: 'Search the Soulseek network' }) as HTMLInputElement;
  const type = (text: string) => fireEvent.change(field(), { target: { value: text } });
  const enter = async () => {
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
  };
  const resultFiles = () => [...document.querySelectorAll('[aria-label="Results"] [role="rowgroup"] .cv-slsk-file')].map((n) => n.getAttribute('title'));
  const count = () => document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent;

  describe('frame', () => {
    it.each([
      { name: 'offline', status: { running: false }, pill: 'Offline', gate: 'Soulseek is offline' },
      { name: 'connecting', status: { running: true, logged_in: false }, pill: 'Connecting…', gate: 'Still connecting' },
      { name: 'disconnected', status: { running: true, logged_in: false, state: 'Disconnected' }, pill: 'Disconnected', gate: 'Disconnected from the Soulseek server' },
      { name: 'logged in', status: ONLINE, pill: 'Connected as me', gate: null },
      { name: 'logged in without a name', status: { ...ONLINE, username: null }, pill: 'Connected as unknown', gate: null },
    ])('$name: the pill, and the Search tab or what stands in its way', async ({ status, pill, gate }) => {
      bridge.answer('slsk_status', { running: false, connected: false, logged_in: false, username: null, ...status });
      await show();
      expect(document.querySelector('.cv-slsk-status .cv-pill')?.textContent).toBe(pill);
      expect(document.querySelector('.cv-empty-title')?.textContent ?? null).toBe(gate);
      expect(screen.queryByRole('searchbox') === null).toBe(gate !== null);
    });

    it('offline: Connect sets up; connecting: the hint and the sign-up site', async () => {
      bridge.answer('slsk_status', { running: false, connected: false, logged_in: false });
      bridge.answer('slsk_setup', { running: true, connected: true, logged_in: false });
      bridge.answer('plugin:opener|open_url', null);
      await show();
      expect(document.querySelector('.cv-empty-subtitle')?.textContent).toMatch(/^Soulseek is a free peer-to-peer music network\. Create an account at https:\/\/\S+, enter it in Settings, and connect — the slskd daemon is fetched and managed automatically\.$/);
      fireEvent.click(within(document.querySelector('.cv-slsk-status') as HTMLElement).getByRole('button', { name: 'Connect' }));
      await flush();
      expect(bridge.argsOf('slsk_setup')).toHaveLength(1);
      expect(screen.getByText('Still connecting')).toBeTruthy();
      expect(document.querySelector('.cv-slsk-notice')?.textContent).toBe('Connecting to the Soulseek server… this can take a few seconds.');
      await click(/^Open https:/);
      expect(bridge.argsOf('plugin:opener|open_url')).toHaveLength(1);
    });

    it('badges count active downloads and enabled watches; Downloads, Uploads and Wishlist show offline too', async () => {
      bridge.answer('slsk_status', { running: false, connected: false, logged_in: false });
      bridge.answer('list_transfers', [transfer(1, 'a', { state: 'downloading' }), transfer(2, 'b', { state: 'paused' }), transfer(3, 'c', { state: 'completed' })]);
      bridge.answer('wishlist_list', [watchItem(1), watchItem(2, { enabled: false })]);
      bridge.answer('slsk_uploads', []);
      await show();
      expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['Search', 'Downloads2', 'Uploads', 'Browse users', 'Wishlist1']);
      await openTab(/^Downloads/);
      expect(screen.getByRole('grid', { name: 'Downloads' })).toBeTruthy();
      await openTab(/^Uploads/);
      expect(screen.getByText('No uploads right now')).toBeTruthy();
      await openTab(/^Wishlist/);
      expect(screen.getByText('1 active watch · 1 paused')).toBeTruthy();
      await openTab(/^Browse users/);
      expect(screen.getByText('Soulseek is offline')).toBeTruthy();
    });

    it('says when sharing is paused, while logged in', async () => {
      answerStartup(bridge, config({ soulseek: { ...config().soulseek, sharing_paused: true } }));
      bridge.answer('slsk_status', ONLINE);
      await show();
      expect(screen.getByText('Sharing is paused — your folders are hidden from the network. Resume in Settings → Privacy.')).toBeTruthy();
    });

    it('the user menu: chat, browse files and find on Soulseek', async () => {
      bridge.answer('list_transfers', [transfer(1, 'Music\\a.flac', { username: 'alice' })]);
      bridge.answer('slsk_browse', { directories: [{ name: 'Shared', files: [{ filename: 'x.flac', size: 1 }] }] });
      await show();
      await openTab(/^Downloads/);
      const menuFor = async () => {
        fireEvent.contextMenu(screen.getByText('alice'), { clientX: 40, clientY: 50 });
        await flush();
        return screen.getByRole('menu', { name: 'alice' });
      };
      expect(within(await menuFor()).getAllByRole('menuitem').map((b) => b.textContent)).toEqual(['Chat with alice', 'Browse files', 'Find on Soulseek']);
      fireEvent.keyDown(window, { key: 'Escape' });
      await flush();
      expect(screen.queryByRole('menu')).toBeNull();

      fireEvent.click(within(await menuFor()).getByRole('menuitem', { name: 'Chat with alice' }));
      await flush();
      expect(navigate).toHaveBeenLastCalledWith({ name: 'chat' });
      expect(bridge.argsOf('chat_history_private')).toEqual([{ peer: 'alice', limit: 200 }]);

      fireEvent.click(within(await menuFor()).getByRole('menuitem', { name: 'Find on Soulseek' }));
      await flush();
      expect(navigate).toHaveBeenLastCalledWith({ name: 'soulseek', query: 'alice' });

      await openTab(/^Downloads/);
      fireEvent.click(within(await menuFor()).getByRole('menuitem', { name: 'Browse files' }));
      await flush();
      expect(screen.getByRole('tab', { name: 'Browse users' }).getAttribute('aria-selected')).toBe('true');
      expect(bridge.argsOf('slsk_browse')).toEqual([{ username: 'alice' }]);
      expect(screen.getByText('Shared by alice')).toBeTruthy();
    });
  });

  describe('search tab', () => {
    it('"ab" and Enter searches; "a" does nothing; a user and file given twice shows once', async () => {
      bridge.answer('slsk_search', [answer('u', ['M\\One.mp3', 'M\\One.mp3', 'M\\Two.flac']), answer('v', ['M\\One.mp3'])]);
      bridge.answer('library_match_batch', (a) => (a.files as { title: string }[]).map((f) => f.title === 'Two'));
      await show();
      type('a');
      await enter();
      expect(bridge.argsOf('slsk_search')).toEqual([]);
      type(' ab ');
      await enter();
      expect(bridge.argsOf('slsk_search')).toEqual([{ query: 'ab', limit: 200, searchKey: 'ui-1' }]);
      // Marks are asked for every flattened file, repeats included.
      expect((bridge.argsOf('library_match_batch')[0].files as unknown[]).length).toBe(4);
      expect(resultFiles()).toEqual(['M\\One.mp3', 'M\\One.mp3', 'M\\Two.flac']);
      expect(count()).toBe('3 results');
      expect(screen.getAllByText('In library')).toHaveLength(1);
      expect(bridge.argsOf('search_history')).toEqual([{ limit: 8 }, { limit: 8 }]);
    });

    it('a row keeps its file name apart from its folders, so the folders give way first', async () => {
      const path = '@@share0\\Lanterns\\Tidal Glass\\01 Harbour Lights.flac';
      bridge.answer('slsk_search', [answer('u', [path, 'loose.mp3'])]);
      await show();
      type('lanterns');
      await enter();
      const cells = [...document.querySelectorAll('[aria-label="Results"] [role="rowgroup"] .cv-slsk-file')];
      const parts = (cell: Element) => [cell.querySelector('.cv-slsk-path-folder')?.textContent ?? null, cell.querySelector('.cv-slsk-path-name')?.textContent];
      expect(cells.map(parts)).toEqual([
        ['@@share0\\Lanterns\\Tidal Glass\\', '01 Harbour Lights.flac'],
        [null, 'loose.mp3'],
      ]);
      // The whole path is still the cell's text and its tooltip.
      expect(cells.map((c) => [c.textContent, c.getAttribute('title')])).toEqual([
        [path, path],
        ['loose.mp3', 'loose.mp3'],
      ]);
    });

    it('"Load more" searches again with 200 more and adds only rows not yet listed', async () => {
      bridge.answer('slsk_search', (a) => (a.limit === 200 ? [answer('u', ['a.mp3'])] : [answer('u', ['a.mp3', 'b.mp3'])]));
      await show();
      type('query');
      await enter();
      await click('Load more results (200 shown)');
      expect(bridge.argsOf('slsk_search')[1]).toEqual({ query: 'query', limit: 400, searchKey: 'ui-2' });
      expect(resultFiles()).toEqual(['a.mp3', 'b.mp3']);
      expect(button('Load more results (400 shown)')).toBeTruthy();
    });

    it('while searching: "Searching…", no second search, and Stop cancels the running one', async () => {
      let finish!: (v: unknown) => void;
      bridge.answer('slsk_search', () => new Promise((r) => (finish = r)));
      await show();
      type('query');
      await enter();
      expect((button('Searching…') as HTMLButtonElement).disabled).toBe(true);
      await enter();
      expect(bridge.argsOf('slsk_search')).toHaveLength(1);
      await click('Stop');
      expect(bridge.argsOf('slsk_search_cancel')).toEqual([{ searchKey: 'ui-1' }]);
      await act(async () => finish([]));
      await flush();
      expect(screen.getByText('No results — try a different search.')).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Stop' })).toBeNull();
    });

    it('a new search takes the last results off at once and shows only its own', async () => {
      let finish!: (v: unknown) => void;
      bridge.answer('slsk_search', (a) => (a.query === 'first' ? [answer('u', ['Old.mp3', 'Older.mp3'])] : new Promise((r) => (finish = r))));
      await show();
      type('first');
      await enter();
      fireEvent.click(screen.getByRole('checkbox', { name: 'Select Old.mp3' }));
      await flush();
      expect([resultFiles(), count(), screen.queryByRole('region', { name: 'Selection' }) !== null]).toEqual([['Old.mp3', 'Older.mp3'], '2 results', true]);
      type('second');
      await enter();
      expect([resultFiles(), count(), screen.queryByRole('region', { name: 'Selection' })]).toEqual([[], undefined, null]);
      expect(screen.queryByRole('button', { name: /^Load more/ })).toBeNull();
      await act(async () => finish([answer('v', ['New.mp3'])]));
      await flush();
      expect([resultFiles(), count()]).toEqual([['New.mp3'], '1 result']);
    });

    it('filters, sorts and counts; Releases and Full albums group the shown rows', async () => {
      bridge.answer('slsk_search', [
        answer('u', ['Band - Album\\01 Song.flac', 'Band - Album\\02 Other.flac', 'x\\Band - Song.mp3']),
        answer('v', ['y\\band - song.AIF', 'z\\Tune.m4a'], { has_free_slot: false }),
      ]);
      await show();
      type('band');
      await enter();
      await click('Lossless');
      expect(count()).toBe('3 results (5 total)');
      expect(resultFiles()).toEqual(['Band - Album\\01 Song.flac', 'Band - Album\\02 Other.flac', 'y\\band - song.AIF']);
      await click(/^User/);
      await click(/^User/);
      expect(screen.getByRole('columnheader', { name: /User/ }).textContent).toBe('User▼');
      expect(resultFiles()[0]).toBe('y\\band - song.AIF');
      await click('Any');
      await click(/^File/);

      await click('Releases');
      const releases = [...document.querySelectorAll('.cv-slsk-group-title')].map((n) => n.textContent);
      expect(releases).toEqual(['Song — Band', '02 Other', '01 Song', 'Tune']);
      const song = screen.getByText('Song').closest('[role="row"]') as HTMLElement;
      expect(song.textContent).toContain('2 files · best 1000 kbps');
      fireEvent.click(within(song).getByRole('button', { name: 'Download best' }));
      await flush();
      expect(bridge.argsOf('slsk_download')).toEqual([{ username: 'v', files: [{ filename: 'y\\band - song.AIF', size: 1000 }] }]);

      await click('Full albums');
      expect(count()).toBe('1 full album');
      const card = document.querySelector('.cv-slsk-card') as HTMLElement;
      expect(card.textContent).toContain('2 tracks · best 1000 kbps');
      await click('Download album');
      expect(bridge.argsOf('slsk_download')[1]).toEqual({
        username: 'u',
        files: [
          { filename: 'Band - Album\\01 Song.flac', size: 1000 },
          { filename: 'Band - Album\\02 Other.flac', size: 1001 },
        ],
      });
      await click('Contents');
      expect(screen.getByText('Album — Band')).toBeTruthy();
      await click('Download album (2)');
      expect(bridge.argsOf('slsk_download')).toHaveLength(3);
      await click('MP3');
      expect(screen.getByText('No full albums in these results — try a broader search or switch to Releases view.')).toBeTruthy();
      expect(count()).toBe('0 full albums (filtered)');
    });

    it('downloads the selection once per user, in turn, then clears it', async () => {
      const order: string[] = [];
      bridge.answer('slsk_download', async (a) => {
        order.push(`start ${a.username}`);
        await Promise.resolve();
        order.push(`end ${a.username}`);
        return [(a.files as unknown[]).length, 0];
      });
      bridge.answer('slsk_search', [answer('u', ['a.mp3', 'b.mp3']), answer('v', ['c.mp3'])]);
      await show();
      type('abc');
      await enter();
      fireEvent.click(screen.getByRole('checkbox', { name: 'Select every shown file' }));
      await flush();
      expect(screen.getByText('3 files selected')).toBeTruthy();
      await click('Download selected');
      expect(bridge.argsOf('slsk_download').map((a) => [a.username, (a.files as unknown[]).length])).toEqual([
        ['u', 2],
        ['v', 1],
      ]);
      expect(order).toEqual(['start u', 'end u', 'start v', 'end v']);
      expect(toastTexts()).toEqual(['Downloading 2 files from u', 'Downloading 1 file from v']);
      expect(screen.queryByText(/selected$/)).toBeNull();
    });

    it('a row: download, play next, watch and the known-peer mark', async () => {
      bridge.answer('slsk_known_peers', [{ downloads: 3, username: 'u' }]);
      bridge.answer('slsk_search', [answer('u', ['Artist - Song.mp3'], { has_free_slot: false })]);
      await show();
      type('song');
      await enter();
      expect(screen.getByText('✓ known').getAttribute('title')).toBe('Downloaded from u 3 times before');
      expect(button('Download').getAttribute('title')).toBe('User has no free slot');
      await click('Download and play next when finished');
      expect(bridge.argsOf('slsk_download')).toEqual([{ username: 'u', files: [{ filename: 'Artist - Song.mp3', size: 1000 }] }]);
      await click('Watch for this release');
      const dialog = within(screen.getByRole('dialog', { name: 'Watch for a release' }));
      expect((dialog.getByPlaceholderText('Album or song title') as HTMLInputElement).value).toBe('Song');
      expect((dialog.getByPlaceholderText('Optional') as HTMLInputElement).value).toBe('Artist');
    });

    it('saves a search only once it is in the history, and unsaves it again', async () => {
      let saved = false;
      bridge.answer('search_history', () => [{ id: 7, query: 'Some Band', saved, last_used: 1 }]);
      bridge.answer('search_saved', () => (saved ? [{ id: 7, query: 'Some Band', saved: true, last_used: 1 }] : []));
      bridge.answer('search_set_saved', (a) => {
        saved = a.saved as boolean;
        return null;
      });
      await show();
      type('other');
      await click('Save this search');
      expect(toastTexts()).toEqual(['Search once first — then it can be saved']);
      type('some band');
      await click('Save this search');
      expect(bridge.argsOf('search_set_saved')).toEqual([{ id: 7, saved: true }]);
      expect(button('★ Some Band')).toBeTruthy();
      await click('Unsave this search');
      expect(bridge.argsOf('search_set_saved')[1]).toEqual({ id: 7, saved: false });
      expect(screen.queryByRole('button', { name: '★ Some Band' })).toBeNull();
      fireEvent.change(screen.getByRole('combobox', { name: 'Recent searches' }), { target: { value: 'Some Band' } });
      await flush();
      expect(bridge.argsOf('slsk_search').map((a) => a.query)).toEqual(['Some Band']);
      expect(field().value).toBe('Some Band');
    });

    it('the legal notice stays dismissed across runs', async () => {
      const first = await show();
      expect(screen.getByRole('note').textContent).toMatch(/^Respect copyright: only search for and download content/);
      await click('Dismiss notice');
      expect(window.localStorage.getItem(LEGAL_DISMISSED_KEY)).toBe('1');
      first.unmount();
      await show();
      expect(screen.queryByRole('note')).toBeNull();
    });

    it('a route query searches once the daemon runs, and not again for the same query', async () => {
      bridge.answer('slsk_status', { running: false, connected: false, logged_in: false });
      const r = await show('miles');
      expect(bridge.argsOf('slsk_search')).toEqual([]);
      act(() => bridge.emit('slsk://status', ONLINE));
      await flush();
      expect(bridge.argsOf('slsk_search')).toEqual([{ query: 'miles', limit: 200, searchKey: 'ui-1' }]);
      expect(field().value).toBe('miles');
      r.rerender(inStores(view('miles')));
      await flush();
      expect(bridge.argsOf('slsk_search')).toHaveLength(1);
      r.rerender(inStores(view('coltrane')));
      await flush();
      expect(bridge.argsOf('slsk_search').map((a) => a.query)).toEqual(['miles', 'coltrane']);
    });
  });
});
