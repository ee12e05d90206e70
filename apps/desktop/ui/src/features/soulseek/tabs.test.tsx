import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { ShareItem, Upload } from '../../bridge/records';
import type { UploadStatus } from '../../bridge/records.gen';
import { answerStartup, flush, toastKinds, toastTexts } from '../../test/fixtures';
import { answerSoulseek, clickButton as click, openTab, showSoulseek, transfer, watchItem } from './harness';

const MB = 1024 * 1024;

describe('Soulseek tabs', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    answerSoulseek(bridge);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });
  const show = () => showSoulseek(vi.fn());
  const rowOf = (text: string) => screen.getByText(text).closest('[role="row"]') as HTMLElement;

  describe('downloads', () => {
    it('shows the empty state without rows', async () => {
      await show();
      await openTab(/^Downloads/);
      expect(screen.getByText('No downloads yet')).toBeTruthy();
    });

    it('rows: names told apart, progress, speed with time left, state dots and the error', async () => {
      bridge.answer('list_transfers', [
        transfer(1, 'A\\CD1\\01.flac', { state: 'downloading', size_bytes: 10 * MB, bytes_transferred: 4 * MB, speed_bps: MB }),
        transfer(2, 'A\\CD2\\01.flac', { state: 'failed', error: 'Transfer failed: simulated' }),
        transfer(3, 'B\\02.flac', { state: 'completed', local_path: '/dl/02.flac', size_bytes: 0 }),
      ]);
      await show();
      await openTab(/^Downloads/);
      const first = rowOf('01.flac · CD1');
      expect(within(first).getByRole('progressbar').getAttribute('aria-valuenow')).toBe('40');
      expect(first.textContent).toContain('1.0 MB/s ~0:06');
      expect(first.querySelector('.cv-state-dot--downloading')).not.toBeNull();
      expect(within(rowOf('01.flac · CD2')).getByText('Transfer failed: simulated')).toBeTruthy();
      const done = rowOf('02.flac');
      expect(done.textContent).toContain('Done');
      expect(done.textContent).toContain('0%');
      expect(within(done).getByRole('img').getAttribute('title')).toBe('Seen recently (search, transfer or browse)');
      expect(screen.getByText('1 active download')).toBeTruthy();
    });

    it('draws a speed line once a download has two samples', async () => {
      bridge.answer('list_transfers', [transfer(1, 'a.flac', { state: 'downloading', bytes_transferred: 0, speed_bps: 10 })]);
      await show();
      await openTab(/^Downloads/);
      expect(document.querySelector('.cv-slsk-spark')).toBeNull();
      act(() => bridge.emit('transfer://update', [transfer(1, 'a.flac', { state: 'downloading', bytes_transferred: 500, speed_bps: 10 })]));
      expect(document.querySelector('.cv-slsk-spark polyline')?.getAttribute('points')).toBe('0.0,13.0 84.0,3.0');
    });

    it('the actions of each state call their commands', async () => {
      bridge.answer('list_transfers', [
        transfer(1, 'q.flac', { state: 'queued' }),
        transfer(2, 'p.flac', { state: 'paused' }),
        transfer(3, 'f.flac', { state: 'failed' }),
        transfer(4, 'c.flac', { state: 'completed', local_path: '/dl/c.flac' }),
      ]);
      for (const cmd of ['slsk_prioritize', 'slsk_resume', 'slsk_cancel', 'play_local_path', 'reveal_in_finder']) bridge.answer(cmd, cmd === 'slsk_prioritize' ? 2 : null);
      await show();
      await openTab(/^Downloads/);
      const press = async (row: string, name: string) => {
        fireEvent.click(within(rowOf(row)).getByRole('button', { name }));
        await flush();
      };
      expect(within(rowOf('q.flac').querySelector<HTMLElement>('.cv-slsk-actions')!).getAllByRole('button').map((b) => b.getAttribute('aria-label'))).toEqual(['Move to front of queue', 'Pause', 'Cancel']);
      await press('q.flac', 'Move to front of queue');
      await press('p.flac', 'Resume');
      await press('f.flac', 'Retry');
      await press('c.flac', 'Play in Corvane');
      await press('c.flac', 'Reveal in Finder');
      await press('c.flac', 'Remove');
      expect([bridge.argsOf('slsk_prioritize'), bridge.argsOf('slsk_resume'), bridge.argsOf('slsk_cancel')]).toEqual([[{ id: 1 }], [{ id: 2 }, { id: 3 }], [{ id: 4 }]]);
      expect(bridge.argsOf('play_local_path')).toEqual([{ path: '/dl/c.flac', next: false }]);
      expect(bridge.argsOf('reveal_in_finder')).toEqual([{ path: '/dl/c.flac' }]);
      expect(toastTexts()).toEqual(['Moved to the front — 2 transfers re-queued', 'Download resumed', 'Download resumed', 'Download removed']);
    });

    it.each([
      { answered: 2, toast: 'Re-enqueued 2 failed downloads' },
      { answered: 0, toast: 'Nothing to retry' },
    ])('retrying the failed ones: $toast', async ({ answered, toast }) => {
      bridge.answer('list_transfers', [transfer(1, 'a', { state: 'failed' }), transfer(2, 'b', { state: 'failed' })]);
      bridge.answer('slsk_retry_all', answered);
      await show();
      await openTab(/^Downloads/);
      const lists = bridge.argsOf('list_transfers').length;
      await click('Retry 2 failed');
      expect([toastTexts(), toastKinds()]).toEqual([[toast], ['success']]);
      expect(bridge.argsOf('list_transfers').length).toBe(lists + 1);
    });

    it('clears failed and finished ones, and reports failures', async () => {
      bridge.answer('list_transfers', [transfer(1, 'a', { state: 'failed' })]);
      bridge.answer('slsk_clear_failed', 1);
      bridge.fail('clear_finished_transfers', 'Soulseek is not running — connect in Settings first');
      await show();
      await openTab(/^Downloads/);
      bridge.fail('get_config', 'reading settings');
      await click('Clear failed');
      await click('Clear finished');
      await click(/Downloads folder/);
      expect(toastTexts()).toEqual(['1 failed download cleared', 'Soulseek is not running — connect in Settings first', 'reading settings']);
    });
  });

  describe('uploads', () => {
    // The native side's reading of each daemon text the tests use.
    const STATUS: Record<string, UploadStatus> = { InProgress: 'downloading', 'Completed, Succeeded': 'completed', 'Completed, Rejected': 'failed', 'Queued, Remotely': 'queued' };
    const upload = (id: string, state: string, fields: Partial<Upload> = {}): Upload => ({
      id,
      username: 'peer',
      filename: `Share\\${id}.flac`,
      size: 100,
      bytesTransferred: 25,
      averageSpeed: 1536.4,
      state,
      exception: null,
      placeInQueue: null,
      status: STATUS[state],
      ...fields,
    });

    it('polls every 3 s while shown; a failed poll keeps the list', async () => {
      let list: Upload[] = [upload('a', 'InProgress'), upload('b', 'Completed, Succeeded')];
      bridge.answer('slsk_uploads', () => list);
      await show();
      vi.useFakeTimers();
      fireEvent.click(screen.getByRole('tab', { name: /^Uploads/ }));
      expect(screen.getByText('Loading uploads…')).toBeTruthy();
      await act(() => vi.advanceTimersByTimeAsync(0));
      expect(screen.getByText('1 active upload · 2 total')).toBeTruthy();
      const active = rowOf('a.flac');
      expect(active.textContent).toContain('1.5 KB/s');
      expect(active.textContent).toContain('25%');
      expect(rowOf('b.flac').textContent).toContain('—');
      list = [upload('a', 'Completed, Rejected')];
      await act(() => vi.advanceTimersByTimeAsync(3000));
      expect(rowOf('a.flac').textContent).toContain('Failed');
      expect(rowOf('a.flac').querySelector('.cv-state-dot--failed')).not.toBeNull();
      bridge.fail('slsk_uploads', 'http error: refused');
      await act(() => vi.advanceTimersByTimeAsync(3000));
      expect(screen.getByText('0 active uploads · 1 total')).toBeTruthy();
      expect(bridge.argsOf('slsk_uploads')).toHaveLength(3);
      fireEvent.click(screen.getByRole('tab', { name: /^Wishlist/ }));
      await act(() => vi.advanceTimersByTimeAsync(9000));
      expect(bridge.argsOf('slsk_uploads')).toHaveLength(3);
      expect(toastTexts()).toEqual([]);
    });

    it('cancels an upload by user and id', async () => {
      bridge.answer('slsk_uploads', [upload('id/1', 'Queued, Remotely', { username: 'some peer' })]);
      bridge.fail('slsk_cancel_upload', 'slskd api error: 404: not found');
      await show();
      await openTab(/^Uploads/);
      await click('Cancel upload');
      expect(bridge.argsOf('slsk_cancel_upload')).toEqual([{ username: 'some peer', id: 'id/1' }]);
      expect(toastTexts()).toEqual(['slskd api error: 404: not found']);
    });
  });

  describe('browse users', () => {
    const field = () => screen.getByRole('textbox', { name: 'Username to browse' });
    const browse = async (name: string) => {
      fireEvent.change(field(), { target: { value: name } });
      fireEvent.keyDown(field(), { key: 'Enter' });
      await flush();
    };

    it('the own name in any letter case opens the own shares; the remark needs the exact name', async () => {
      bridge.answer('my_shares', { directories: [{ name: 'music', directories: [], files: [{ filename: 'a.flac', size: 1 }] }], files: [] });
      await show();
      await openTab(/^Browse users/);
      await browse(' ME ');
      expect(bridge.argsOf('my_shares')).toHaveLength(1);
      expect(bridge.argsOf('slsk_browse')).toHaveLength(0);
      expect(screen.getByText('Shared by ME')).toBeTruthy();
      await click('My shares');
      expect(screen.getByText('Shared by me — your shares, read straight from disk')).toBeTruthy();
    });

    it('opens folders, downloads a file, and a folder up to 500 files', async () => {
      const many = Array.from({ length: 750 }, (_, i) => ({ filename: `Big\\${i}.mp3`, size: i }));
      const reply: ShareItem = {
        directories: [
          { name: 'Music\\Big', files: many },
          { name: 'Music\\Empty', directories: [], files: [] },
          { name: 'Music\\Small', files: [{ filename: 'x.flac', size: 5 }, { filename: 'y.flac' }] },
        ],
      };
      bridge.answer('slsk_browse', reply);
      await show();
      await openTab(/^Browse users/);
      await browse('peer');
      expect(bridge.argsOf('slsk_browse')).toEqual([{ username: 'peer' }]);
      const folderButton = (name: string) => within(rowOf(name)).getByRole('button', { name: 'Folder' });
      fireEvent.click(folderButton('Music\\Empty'));
      await flush();
      expect(bridge.argsOf('slsk_download')).toEqual([]);
      fireEvent.click(folderButton('Music\\Big'));
      await flush();
      const sent = bridge.argsOf('slsk_download')[0];
      expect([sent.username, (sent.files as unknown[]).length, (sent.files as { filename: string }[])[499].filename]).toEqual(['peer', 500, 'Big\\499.mp3']);
      expect(toastTexts()[0]).toBe('Folder has more than 500 files — downloading the first 500');
      await click(/Music\\Small/);
      await click('Download y.flac');
      // Asked for by the peer's full path: the folder's name in front of the file's.
      expect(bridge.argsOf('slsk_download')[1]).toEqual({ username: 'peer', files: [{ filename: 'Music\\Small\\y.flac', size: 0 }] });
    });

    it('shows only the listing of the name asked for: never the last user\'s after a failure, nor a slower answer', async () => {
      const later: Record<string, (v: ShareItem) => void> = {};
      const shares = (name: string): ShareItem => ({ files: [{ filename: `${name}.flac`, size: 1 }] });
      let failing = new Set(['bob']);
      bridge.answer('slsk_browse', (a) => {
        const name = a.username as string;
        if (failing.has(name)) return Promise.reject(`${name} is offline`);
        return name === 'carol' ? new Promise<ShareItem>((r) => (later[name] = r)) : shares(name);
      });
      await show();
      await openTab(/^Browse users/);
      const shown = () => [document.querySelector('.cv-slsk-browse .cv-slsk-count')?.textContent ?? null, ...[...document.querySelectorAll('.cv-slsk-tree-file')].map((n) => n.textContent)];
      await browse('alice');
      expect(shown()).toEqual(['Shared by alice', 'alice.flac']);
      await browse('bob');
      expect([shown(), toastTexts()]).toEqual([[null], ['bob is offline']]);
      await browse('carol');
      await browse('dave');
      await act(async () => later.carol(shares('carol')));
      await flush();
      expect(shown()).toEqual(['Shared by dave', 'dave.flac']);
      // The same user again: a failure keeps what is shown.
      failing = new Set(['dave']);
      await browse('dave');
      expect(shown()).toEqual(['Shared by dave', 'dave.flac']);
    });

    it('says when a user shares nothing', async () => {
      bridge.answer('slsk_browse', {});
      await show();
      await openTab(/^Browse users/);
      await browse('quiet');
      expect(screen.getByText('No shares from this user (or they are offline).')).toBeTruthy();
    });
  });

  describe('wishlist', () => {
    const dialog = () => within(screen.getByRole('dialog'));
    const input = (placeholder: string, value: string, nth = 0) => fireEvent.change(dialog().getAllByPlaceholderText(placeholder)[nth], { target: { value } });

    it('adds a watch from the empty state; a one-letter title cannot be sent', async () => {
      bridge.answer('wishlist_add', 5);
      await show();
      await openTab(/^Wishlist/);
      await click('Add a release');
      expect(screen.getByRole('dialog', { name: 'Watch for a release' })).toBeTruthy();
      const submit = () => dialog().getByRole('button', { name: 'Start watching' }) as HTMLButtonElement;
      input('Album or song title', 'a');
      expect(submit().disabled).toBe(true);
      input('Album or song title', ' ab ');
      input('Optional', ' ');
      input('Any', '320', 0);
      input('Any', '200', 1);
      fireEvent.click(dialog().getByRole('checkbox', { name: 'Lossless only (FLAC/ALAC/WAV)' }));
      expect(submit().disabled).toBe(false);
      fireEvent.click(submit());
      await flush();
      expect(bridge.argsOf('wishlist_add')).toEqual([{ title: 'ab', artist: null, minBitrate: 320, losslessOnly: true, minSize: 200 * MB, maxSize: null }]);
      expect(screen.queryByRole('dialog')).toBeNull();
      expect(toastTexts()).toEqual(['Watching for “ab” on the network']);
    });

    it('lists entries with their criteria, edits, pauses and removes them', async () => {
      bridge.answer('slsk_status', { running: false, connected: false, logged_in: false });
      bridge.answer('wishlist_list', [watchItem(1, { artist: 'Band', min_size: 209715200, enabled: true }), watchItem(2, { enabled: false })]);
      for (const cmd of ['wishlist_update', 'wishlist_toggle', 'wishlist_remove']) bridge.answer(cmd, null);
      await show();
      await openTab(/^Wishlist/);
      expect(screen.getByText('Watching pauses while Soulseek is offline — every entry resumes automatically on the next connect.')).toBeTruthy();
      const first = screen.getByText('Album 1').closest('li') as HTMLElement;
      expect(first.textContent).toContain('≥ 200 MB');
      expect(first.textContent).toContain('checked never');
      const second = screen.getByText('Album 2').closest('li') as HTMLElement;
      expect(second.className).toContain('cv-slsk-watch--paused');
      expect(second.textContent).toContain('best available');

      fireEvent.click(within(second).getByRole('switch', { name: 'Resume watching' }));
      await flush();
      fireEvent.click(within(second).getByRole('button', { name: 'Remove from wishlist' }));
      await flush();
      expect([bridge.argsOf('wishlist_toggle'), bridge.argsOf('wishlist_remove')]).toEqual([[{ id: 2, enabled: true }], [{ id: 2 }]]);

      fireEvent.click(within(first).getByRole('button', { name: 'Edit criteria' }));
      await flush();
      expect(screen.getByRole('dialog', { name: 'Edit watch — Album 1' })).toBeTruthy();
      expect((dialog().getAllByPlaceholderText('Any')[1] as HTMLInputElement).value).toBe('200');
      fireEvent.click(dialog().getByRole('button', { name: 'Save changes' }));
      await flush();
      expect(bridge.argsOf('wishlist_update')).toEqual([
        { entry: { title: 'Album 1', artist: 'Band', minBitrate: null, losslessOnly: false, minSize: 200 * MB, maxSize: null, id: 1, enabled: true } },
      ]);
      expect(toastTexts()).toEqual(['Updated “Album 1”']);
    });
  });
});
