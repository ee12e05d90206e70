import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { TransferRow } from '../../bridge/records.gen';
import type { Inbox, Track } from '../../bridge/records';
import { SlskProvider } from '../../stores/slsk';
import { answerStartup, config, flush, makeTrack, playerState, renderInStores, toastKinds, toastTexts } from '../../test/fixtures';
import { ACTIONS_WIDTH, EXTRA_ACTION_WIDTH } from '../../components/tracks/tableLogic';
import { downloadsView } from './DownloadsRoutes';

const NOW = Math.floor(Date.now() / 1000);
const OLD = NOW - 200 * 3600;

const track = (id: number, fields: Partial<Track> = {}) =>
  makeTrack({
    id,
    path: `/data/downloads/u/A/${id}.flac`,
    title: `T${id}`,
    artist: 'Band',
    album: 'A',
    album_artist: null,
    track_no: id,
    duration_ms: 1000,
    format: 'FLAC',
    file_size: 1024,
    date_added: NOW,
    art_path: null,
    ...fields,
  });

const transfer = (id: number, filename: string, fields: Partial<TransferRow> = {}): TransferRow => ({
  id,
  username: 'peer',
  filename,
  size_bytes: 1000,
  bytes_transferred: 250,
  speed_bps: 0,
  state: 'queued',
  error: null,
  local_path: null,
  created_at: 0,
  finished_at: null,
  ...fields,
});

function twoAlbums(): Inbox {
  return {
    albums: [
      { art_path: null, artist: 'Band', newest: NOW, title: 'A', total_size: 2048, track_count: 2 },
      { art_path: null, artist: null, newest: OLD, title: 'Untitled', total_size: 5000, track_count: 1 },
      { art_path: null, artist: 'Gone', newest: OLD, title: 'Lost', total_size: 9, track_count: 1 },
    ],
    gone_count: 1,
    last_7d: 2,
    total_size: 3 * 1024 * 1024,
    tracks: [track(1), track(2, { format: 'MP3' }), track(3, { album: null, artist: null, date_added: OLD })],
  };
}

describe('downloads view', () => {
  let bridge: FakeBridge;
  let inbox: Inbox;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    inbox = twoAlbums();
    bridge.answer('downloads_scan', null);
    // A fresh copy each time, as every native answer is decoded anew.
    bridge.answer('downloads_list', () => structuredClone(inbox));
    bridge.answer('set_queue_and_play', (a) => playerState(a.trackIds as number[], (a.startIndex as number) ?? 0));
    bridge.answer('reveal_in_finder', null);
    bridge.answer('slsk_peer_statuses', (a) => (a.usernames as string[]).map((username) => ({ last_seen_ms: 1, online: username === 'peer', username })));
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const show = async () => {
    renderInStores(<SlskProvider>{downloadsView({ name: 'downloads' })}</SlskProvider>);
    await flush();
  };
  const button = (name: string | RegExp) => screen.getByRole('button', { name });
  const click = async (name: string | RegExp) => {
    fireEvent.click(button(name));
    await flush();
  };
  const listCalls = () => bridge.argsOf('downloads_list').length;
  const stats = () => document.querySelector('.cv-dl-stats')?.textContent;
  const cardTitles = () => [...document.querySelectorAll('.cv-dl-card-title')].map((n) => n.textContent);
  const dialog = () => within(screen.getByRole('dialog'));
  const dialogTitle = () => document.querySelector('.cv-dialog-title')?.textContent;

  it('returns null for other routes', () => {
    expect(downloadsView({ name: 'home' })).toBeNull();
  });

  describe('loading', () => {
    it('scans first, then lists; the loading text shows until an answer and again after a failed load', async () => {
      let release!: () => void;
      bridge.answer('downloads_scan', () => new Promise((r) => (release = () => r(null))));
      await show();
      expect(screen.getByText('Loading downloads…')).toBeTruthy();
      expect(listCalls()).toBe(0);
      await act(async () => release());
      await flush();
      expect(screen.getByText('Your grabs')).toBeTruthy();
      bridge.fail('downloads_list', 'querying downloads');
      act(() => bridge.emit('library://changed'));
      await flush();
      expect(screen.getByText('Loading downloads…')).toBeTruthy();
      expect(toastTexts()).toEqual([]);
    });

    it('a failed scan is ignored and the list still loads', async () => {
      bridge.fail('downloads_scan', 'downloads_scan is not built yet');
      await show();
      expect(listCalls()).toBe(1);
      expect(screen.getByText('Your grabs')).toBeTruthy();
      expect(toastTexts()).toEqual([]);
    });

    it('empty inbox: the empty state, or the in-progress section and hint while transfers run', async () => {
      inbox = { albums: [], gone_count: 0, last_7d: 0, total_size: 0, tracks: [] };
      await show();
      expect(screen.getByText('No downloads yet')).toBeTruthy();
      expect(screen.getByText('Grab something from Soulseek and it lands here — then move it into your music folders, organized your way.')).toBeTruthy();
      act(() => bridge.emit('transfer://update', [transfer(1, 'music\\X\\a.flac')]));
      await flush();
      expect(screen.getByText('Your grabs')).toBeTruthy();
      expect(screen.getByText('In progress — 1 download')).toBeTruthy();
      expect(screen.getByText('Files appear here the moment they finish — then you can move them into your music folders.')).toBeTruthy();
    });

    it('reloads on library changes and when the active count drops', async () => {
      bridge.answer('list_transfers', [transfer(1, 'a.flac'), transfer(2, 'b.flac')]);
      await show();
      const before = listCalls();
      act(() => bridge.emit('library://changed'));
      await flush();
      expect(listCalls()).toBe(before + 1);
      act(() => bridge.emit('transfer://update', [transfer(1, 'a.flac'), transfer(2, 'b.flac'), transfer(3, 'c.flac')]));
      await flush();
      expect(listCalls()).toBe(before + 1);
      act(() => bridge.emit('transfer://update', [transfer(1, 'a.flac'), transfer(2, 'b.flac', { state: 'completed' })]));
      await flush();
      expect(listCalls()).toBe(before + 2);
    });
  });

  describe('overview', () => {
    it.each([
      { status: { running: true, logged_in: true, username: 'me' }, pill: '● Connected as me', connect: false },
      { status: { running: true, logged_in: true, username: null }, pill: '● Connected as you', connect: false },
      { status: { running: true, logged_in: false }, pill: '● Connecting…', connect: false },
      { status: { running: false, logged_in: false }, pill: '● Offline', connect: true },
    ])('status pill $pill', async ({ status, pill, connect }) => {
      bridge.answer('slsk_status', { connected: status.logged_in, ...status });
      await show();
      expect(screen.getByText(pill)).toBeTruthy();
      expect(screen.queryByRole('button', { name: 'Connect to Soulseek' }) !== null).toBe(connect);
    });

    it('"Connect to Soulseek" starts the daemon through the store', async () => {
      bridge.answer('slsk_setup', { running: true, connected: true, logged_in: true, username: 'me' });
      await show();
      await click('Connect to Soulseek');
      expect(bridge.argsOf('slsk_setup')).toHaveLength(1);
      expect(screen.getByText('● Connected as me')).toBeTruthy();
    });

    it('statistics, cards and the filters; a week filter keeps the full size', async () => {
      bridge.answer('list_transfers', [transfer(1, 'a.flac', { state: 'downloading' }), transfer(2, 'b.flac', { state: 'completed' })]);
      await show();
      expect(stats()).toBe('2 albums · 3 tracks · 3.0 MB · 1 active download · 2 new this week');
      expect(cardTitles()).toEqual(['A', 'Untitled']);
      expect(screen.getByText('Unknown artist')).toBeTruthy();
      expect(screen.getByText('2 tracks · 2.0 KB')).toBeTruthy();
      fireEvent.click(button('Lossless'));
      expect(stats()).toMatch(/^2 albums · 2 tracks · /);
      expect(screen.getByText('1 track · 2.0 KB')).toBeTruthy();
      inbox.tracks = inbox.tracks.map((t) => ({ ...t, date_added: OLD }));
      inbox.last_7d = 0;
      act(() => bridge.emit('library://changed'));
      await flush();
      fireEvent.click(button('This week'));
      expect(stats()).toBe('0 albums · 0 tracks · 3.0 MB · 1 active download');
      expect(cardTitles()).toEqual([]);
    });

    it('"new this week" keeps its words for 1 and 3; the auto-organize hint follows the setting', async () => {
      inbox.last_7d = 1;
      bridge.answer('get_config', config({ organize: { pattern: '%title%', auto_organize_downloads: true } }));
      await show();
      expect(stats()).toMatch(/ · 1 new this week$/);
      expect(screen.getByText(/^Auto-organize is on in Settings/)).toBeTruthy();
      inbox.last_7d = 3;
      act(() => bridge.emit('library://changed'));
      await flush();
      expect(stats()).toMatch(/ · 3 new this week$/);
    });

    it('Folder reveals the download folder; errors show as toasts', async () => {
      await show();
      await click(/Folder/);
      expect(bridge.argsOf('reveal_in_finder')).toEqual([{ path: '/data/downloads' }]);
      bridge.fail('reveal_in_finder', 'reveal_in_finder is not built yet');
      await click(/Folder/);
      expect(toastTexts()).toEqual(['reveal_in_finder is not built yet']);
      expect(toastKinds()).toEqual(['error']);
    });

    it.each([
      { removed: 1, text: 'Cleaned up 1 moved entry' },
      { removed: 1200, text: 'Cleaned up 1,200 moved entries' },
    ])('clean up answers $removed', async ({ removed, text }) => {
      bridge.answer('downloads_cleanup', () => {
        inbox.gone_count = 0;
        return removed;
      });
      await show();
      await click('Clean up moved (1)');
      expect(toastTexts()).toEqual([text]);
      expect(screen.queryByRole('button', { name: /Clean up moved/ })).toBeNull();
    });
  });

  describe('albums and tracks', () => {
    it('a card plays its members, reveals the first, and opens one track panel at a time', async () => {
      await show();
      const card = within(document.querySelector('.cv-dl-card') as HTMLElement);
      fireEvent.click(card.getByRole('button', { name: /Play/ }));
      await flush();
      expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [1, 2], startIndex: 0 }]);
      fireEvent.click(card.getByRole('button', { name: 'Reveal in Finder' }));
      await flush();
      expect(bridge.argsOf('reveal_in_finder')).toEqual([{ path: '/data/downloads/u/A/1.flac' }]);
      expect(document.querySelector('.cv-dl-panel')).toBeNull();
      fireEvent.click(document.querySelector('.cv-dl-card') as HTMLElement);
      const panel = within(screen.getByRole('region', { name: 'A' }));
      fireEvent.click(panel.getByRole('button', { name: 'Play T2' }));
      await flush();
      expect(bridge.argsOf('set_queue_and_play')[1]).toEqual({ trackIds: [1, 2], startIndex: 1 });
      fireEvent.click(document.querySelectorAll('.cv-dl-card')[1]);
      expect(screen.queryByRole('region', { name: 'A' })).toBeNull();
      expect(screen.getByRole('region', { name: 'Untitled' })).toBeTruthy();
      fireEvent.click(document.querySelectorAll('.cv-dl-card')[1]);
      expect(document.querySelector('.cv-dl-panel')).toBeNull();
    });

    it('the tracks tab plays the shown tracks and opens the dialogs for one or all', async () => {
      await show();
      fireEvent.click(screen.getByRole('tab', { name: 'Tracks' }));
      fireEvent.click(button('Play T3'));
      await flush();
      expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [1, 2, 3], startIndex: 2 }]);
      fireEvent.click(screen.getAllByRole('button', { name: 'Move to music folder' })[1]);
      expect(dialogTitle()).toBe('Move 1 download');
      fireEvent.keyDown(window, { key: 'Escape' });
      fireEvent.click(screen.getByText('Trash all'));
      expect(dialogTitle()).toBe('Delete 3 downloads?');
      fireEvent.click(screen.getByText('Cancel'));
      fireEvent.click(screen.getByText('Lossless'));
      fireEvent.click(screen.getByText('Move all to music folder…'));
      expect(dialogTitle()).toBe('Move 2 downloads');
    });

    it("the tracks tab's actions column is wide enough for its move and trash buttons", async () => {
      await show();
      fireEvent.click(screen.getByRole('tab', { name: 'Tracks' }));
      const head = document.querySelector('.cv-track-head') as HTMLElement;
      const row = screen.getAllByRole('button', { name: 'Move to music folder' })[0].closest('[role="row"]') as HTMLElement;
      // The shared actions and two buttons of 24 px each.
      const columns = [head, row].map((r) => r.style.gridTemplateColumns.split(' ').pop());
      expect(columns).toEqual([`${ACTIONS_WIDTH + 2 * EXTRA_ACTION_WIDTH}px`, `${ACTIONS_WIDTH + 2 * EXTRA_ACTION_WIDTH}px`]);
    });

    it('an empty request opens nothing', async () => {
      await show();
      fireEvent.click(screen.getByRole('tab', { name: 'Tracks' }));
      inbox.tracks = inbox.tracks.map((t) => ({ ...t, date_added: OLD }));
      act(() => bridge.emit('library://changed'));
      await flush();
      fireEvent.click(button('This week'));
      fireEvent.click(button('Trash all'));
      expect(screen.queryByRole('dialog')).toBeNull();
    });
  });

  describe('delete dialog', () => {
    it.each([
      { choice: 'Move to Trash', cmd: 'downloads_trash', reply: 2, text: '2 files moved to the Trash' },
      { choice: 'Delete permanently', cmd: 'downloads_delete', reply: 1, text: '1 file deleted permanently' },
    ])('$choice', async ({ choice, cmd, reply, text }) => {
      bridge.answer(cmd, reply);
      await show();
      fireEvent.click(document.querySelector('.cv-dl-card') as HTMLElement);
      fireEvent.click(within(document.querySelector('.cv-dl-card') as HTMLElement).getByRole('button', { name: 'Move to Trash' }));
      expect(screen.getByText('Choose where these files go. Trash keeps them recoverable; deleting permanently removes them from disk right now.')).toBeTruthy();
      const before = listCalls();
      fireEvent.click(dialog().getByRole('button', { name: choice }));
      await flush();
      expect(bridge.argsOf(cmd)).toEqual([{ trackIds: [1, 2] }]);
      expect(toastTexts()).toEqual([text]);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(document.querySelector('.cv-dl-panel')).toBeNull();
      expect(listCalls()).toBe(before + 1);
    });

    it('a failure shows its text and keeps the dialog', async () => {
      bridge.fail('downloads_trash', 'trash /data/downloads/u/A/1.flac: no such file');
      await show();
      fireEvent.click(within(document.querySelector('.cv-dl-card') as HTMLElement).getByRole('button', { name: 'Move to Trash' }));
      await act(async () => fireEvent.click(dialog().getByRole('button', { name: 'Move to Trash' })));
      await flush();
      expect(toastTexts()).toEqual(['trash /data/downloads/u/A/1.flac: no such file']);
      expect(toastKinds()).toEqual(['error']);
      expect(dialog().getByRole('button', { name: 'Move to Trash' })).toHaveProperty('disabled', false);
    });
  });

  describe('move dialog', () => {
    const openMove = async () => {
      await show();
      fireEvent.click(within(document.querySelector('.cv-dl-card') as HTMLElement).getByRole('button', { name: 'Move…' }));
    };

    it.each([
      { organize: true, reply: 2, text: 'Moved 2 files into your music folder' },
      { organize: false, reply: 1, text: 'Moved 1 file into your music folder' },
    ])('moves with the pattern $organize, then Undo moves back', async ({ organize, reply, text }) => {
      bridge.answer('get_config', config({ music_folders: ['/music', '/more'], organize: { pattern: '', auto_organize_downloads: false } }));
      bridge.answer('downloads_move', reply);
      bridge.answer('organize_undo', reply);
      await openMove();
      expect(screen.getByRole('dialog', { name: 'Move 2 downloads' })).toBeTruthy();
      expect(dialog().getByText('%albumartist%/%album%/%track% - %title%')).toBeTruthy();
      fireEvent.change(dialog().getByLabelText('Destination'), { target: { value: '/more' } });
      const box = dialog().getByRole('checkbox', { name: /Organize on the way in/ }) as HTMLInputElement;
      expect(box.checked).toBe(true);
      if (!organize) fireEvent.click(box);
      const before = listCalls();
      fireEvent.click(dialog().getByRole('button', { name: 'Move 2 files' }));
      await flush();
      expect(bridge.argsOf('downloads_move')).toEqual([{ trackIds: [1, 2], destFolder: '/more', usePattern: organize }]);
      expect(toastTexts()).toEqual([text]);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(listCalls()).toBe(before + 1);
      await click('Undo');
      expect(bridge.argsOf('organize_undo')).toHaveLength(1);
      expect(toastTexts()).toContain(`Undone — ${reply === 1 ? '1 file' : '2 files'} moved back`);
    });

    it('a failed move keeps the dialog; a failed undo shows its text', async () => {
      let fail = true;
      bridge.answer('downloads_move', () => (fail ? Promise.reject('downloads_move is not built yet') : 2));
      bridge.fail('organize_undo', 'remove /music/x.flac: permission denied');
      await openMove();
      const move = dialog().getByRole('button', { name: 'Move 2 files' });
      await act(async () => fireEvent.click(move));
      await flush();
      expect(toastTexts()).toEqual(['downloads_move is not built yet']);
      expect(move).toHaveProperty('disabled', false);
      fail = false;
      await act(async () => fireEvent.click(move));
      await flush();
      await click('Undo');
      expect(toastTexts()).toContain('remove /music/x.flac: permission denied');
    });

    it('shows "Moving…" while it runs', async () => {
      bridge.answer('downloads_move', () => new Promise(() => {}));
      await openMove();
      fireEvent.click(dialog().getByRole('button', { name: 'Move 2 files' }));
      await flush();
      expect(dialog().getByRole('button', { name: 'Moving…' })).toHaveProperty('disabled', true);
    });

    it('without music folders the button stays disabled until a folder is picked', async () => {
      bridge.answer('get_config', config({ music_folders: [] }));
      bridge.answer('downloads_move', 2);
      await openMove();
      expect(dialog().getByRole('option', { name: 'No music folders configured' })).toBeTruthy();
      const move = dialog().getByRole('button', { name: 'Move 2 files' });
      expect(move).toHaveProperty('disabled', true);
      bridge.answer('plugin:dialog|open', null);
      fireEvent.click(dialog().getByRole('button', { name: 'Browse…' }));
      await flush();
      expect(move).toHaveProperty('disabled', true);
      bridge.answer('plugin:dialog|open', '/picked');
      fireEvent.click(dialog().getByRole('button', { name: 'Browse…' }));
      await flush();
      expect(bridge.argsOf('plugin:dialog|open')[0]).toEqual({ options: { directory: true, multiple: false } });
      expect(move).toHaveProperty('disabled', false);
      fireEvent.click(move);
      await flush();
      expect(bridge.argsOf('downloads_move')).toEqual([{ trackIds: [1, 2], destFolder: '/picked', usePattern: true }]);
    });
  });

  describe('in progress', () => {
    const rows = () => [...document.querySelectorAll('.cv-dl-table tbody tr')].map((tr) => [...tr.querySelectorAll('td')].map((td) => td.textContent));

    it('groups by folder and user, names duplicates by their folder, and drives the store actions', async () => {
      bridge.answer('list_transfers', [
        transfer(1, 'share\\Album\\01.flac', { state: 'downloading', speed_bps: 250, bytes_transferred: 500 }),
        transfer(2, 'share\\Album\\02.flac', { state: 'paused', bytes_transferred: 0 }),
        transfer(3, 'other/Disc/01.flac', { username: 'stranger', state: 'paused' }),
        transfer(4, '@@home/Loose/x.flac', { username: 'stranger', state: 'downloading', speed_bps: 1024, bytes_transferred: 1000 }),
      ]);
      for (const cmd of ['slsk_pause', 'slsk_resume', 'slsk_cancel']) bridge.answer(cmd, null);
      await show();
      expect(screen.getByText('In progress — 4 downloads')).toBeTruthy();
      expect(rows()).toEqual([
        ['▸ Album 2 tracks', 'peer', '', '25%', '—', 'Downloading', 'Cancel album'],
        ['01.flac · Disc', 'stranger', '', '25%', '—', 'Paused', 'ResumeCancel'],
        ['x.flac', 'stranger', '', '100%', '1.0 KB/s', 'Downloading', 'PauseCancel'],
      ]);
      expect(bridge.argsOf('slsk_peer_statuses')).toEqual([{ usernames: ['peer', 'stranger'] }]);
      expect(screen.getByRole('img', { name: 'Seen recently' })).toBeTruthy();
      expect(screen.getAllByRole('img', { name: 'Offline or not seen recently' })).toHaveLength(2);
      fireEvent.click(button(/Album/));
      expect(rows()[1]).toEqual(['01.flac · Album', 'peer', '', '50%', '250 B/s ~0:02', 'Downloading', 'PauseCancel']);
      expect(screen.getAllByRole('img', { name: 'Seen recently (search, transfer or browse)' })).toHaveLength(2);
      expect(document.querySelector('.cv-dl-file')?.getAttribute('title')).toBe('share\\Album\\01.flac');
      await click('Cancel album');
      expect(bridge.argsOf('slsk_cancel')).toEqual([{ id: 1 }, { id: 2 }]);
      fireEvent.click(screen.getAllByRole('button', { name: 'Resume' })[0]);
      await flush();
      expect(bridge.argsOf('slsk_resume')).toEqual([{ id: 2 }]);
    });

    it('asks for peer statuses every 20 s and keeps the last answer when a call fails', async () => {
      vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval'] });
      bridge.answer('list_transfers', [transfer(1, 'a.flac')]);
      await show();
      expect(bridge.argsOf('slsk_peer_statuses')).toHaveLength(1);
      bridge.fail('slsk_peer_statuses', 'x');
      await act(async () => vi.advanceTimersByTime(20_000));
      await flush();
      expect(bridge.argsOf('slsk_peer_statuses')).toHaveLength(2);
      expect(screen.getByRole('img', { name: 'Seen recently (search, transfer or browse)' })).toBeTruthy();
    });
  });
});
