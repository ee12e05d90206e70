import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import type { TransferRow, TransferState } from '../bridge/records.gen';
import { answerStartup, flush, renderHookIn, toastKinds, toastTexts } from '../test/fixtures';
import { CONNECTION_DOWN_HINT, connectionDown, mergeTransfers, SLSK_GAVE_UP_MESSAGE, SlskProvider, useSlsk, useSlskActions, useSlskSelect } from './slsk';

const row = (id: number, username: string, filename: string, state: TransferState = 'queued', local_path: string | null = null): TransferRow => ({
  id,
  username,
  filename,
  size_bytes: 1,
  bytes_transferred: 0,
  speed_bps: 0,
  state,
  error: null,
  local_path,
  created_at: 0,
  finished_at: null,
});

describe('Soulseek store', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const start = async () => {
    const hook = renderHookIn(useSlsk, (c) => <SlskProvider>{c}</SlskProvider>);
    await flush();
    return hook.result;
  };

  it('keeps the last row per user and file, where that last one stood', async () => {
    const s = await start();
    act(() =>
      bridge.emit('transfer://update', [row(1, 'u', 'a', 'queued'), row(2, 'u', 'b'), row(3, 'u', 'a', 'downloading'), row(4, 'v', 'a')]),
    );
    expect(s.current.transfers.map((t) => t.id)).toEqual([2, 3, 4]);
  });

  // Rows as [id, user, file]; the ids tell which copy of a key survived.
  it.each([
    { name: 'a known key takes its place', list: [[1, 'u', 'a'], [2, 'u', 'b']], update: [[3, 'u', 'b']], want: [1, 3] },
    { name: 'rows the poll did not write stay', list: [[1, 'u', 'a'], [2, 'v', 'c']], update: [], want: [1, 2] },
    { name: 'new keys go first, in payload order', list: [[1, 'u', 'a']], update: [[5, 'v', 'x'], [6, 'u', 'a'], [7, 'v', 'y']], want: [5, 7, 6] },
    { name: 'the last row of a repeated key wins', list: [[1, 'u', 'a']], update: [[2, 'u', 'a'], [3, 'u', 'a']], want: [3] },
    { name: 'the same file from two users is two rows', list: [[1, 'u', 'a']], update: [[2, 'v', 'a']], want: [2, 1] },
  ] as { name: string; list: [number, string, string][]; update: [number, string, string][]; want: number[] }[])('merging a poll: $name', ({ list, update, want }) => {
    const rows = (specs: [number, string, string][]) => specs.map(([id, user, file]) => row(id, user, file));
    expect(mergeTransfers(rows(list), rows(update)).map((t) => t.id)).toEqual(want);
  });

  it('keeps history and paused rows across polls that leave them out', async () => {
    bridge.answer('list_transfers', [row(1, 'u', 'done.flac', 'completed', '/dl/done.flac'), row(2, 'u', 'held.flac', 'paused')]);
    const s = await start();
    act(() => bridge.emit('transfer://update', [row(3, 'v', 'new.flac', 'downloading')]));
    act(() => bridge.emit('transfer://update', [row(3, 'v', 'new.flac', 'completed', '/dl/new.flac')]));
    expect(s.current.transfers.map((t) => [t.id, t.state])).toEqual([
      [3, 'completed'],
      [1, 'completed'],
      [2, 'paused'],
    ]);
  });

  it('takes the whole list at start, then only the rows each poll changed', async () => {
    bridge.answer('list_transfers', [row(1, 'u', 'a.flac', 'downloading'), row(2, 'u', 'b.flac', 'queued'), row(3, 'v', 'c.flac', 'completed')]);
    const s = await start();
    const listed = s.current.transfers;
    expect(listed.map((t) => t.id)).toEqual([1, 2, 3]);
    act(() => bridge.emit('transfer://update', []));
    expect(s.current.transfers).toBe(listed);
    act(() => bridge.emit('transfer://update', [{ ...row(2, 'u', 'b.flac', 'downloading'), bytes_transferred: 5 }]));
    expect(s.current.transfers.map((t) => [t.id, t.state, t.bytes_transferred])).toEqual([
      [1, 'downloading', 0],
      [2, 'downloading', 5],
      [3, 'completed', 0],
    ]);
    expect(s.current.transfers[0]).toBe(listed[0]);
  });

  it('a status event changes only the keys it carries, but a stopped daemon takes its connection along', async () => {
    const online = { binary_installed: true, running: true, connected: true, logged_in: true, username: 'me', soulseek_address: 'a:1', state: 'Connected, LoggedIn', version: '0.26.0' };
    bridge.answer('slsk_status', online);
    const s = await start();
    act(() => bridge.emit('slsk://status', { username: 'bob' }));
    expect(s.current.status).toEqual({ ...online, username: 'bob' });
    act(() => bridge.emit('slsk://status', { connected: false, logged_in: false, running: false }));
    expect(s.current.status).toEqual({ ...online, username: 'bob', running: false, connected: false, logged_in: false, soulseek_address: null, state: null });
  });

  it.each([
    { state: 'Disconnected', down: true },
    { state: 'Disconnecting', down: true },
    { state: 'Connected, LoggingIn', down: false },
    { state: 'Connecting', down: false },
    { state: null, down: false },
  ])('a running daemon whose server state is $state: down $down', async ({ state, down }) => {
    const status = { binary_installed: true, running: true, connected: false, logged_in: false, username: 'me', soulseek_address: null, state, version: null };
    expect(connectionDown(status)).toBe(down);
    expect(connectionDown({ ...status, running: false })).toBe(false);
    bridge.answer('slsk_status', status);
    const s = await start();
    // A connection that is down waits for the user: no clock, and the hint says what to do.
    expect(s.current.connecting).toBe(!down);
    expect(s.current.connectHint).toBe(down ? CONNECTION_DOWN_HINT : 'Connecting to the Soulseek server… this can take a few seconds.');
    act(() => bridge.emit('slsk://status', { connected: false, logged_in: false, running: false }));
    expect([s.current.connecting, s.current.connectHint]).toEqual([false, null]);
  });

  it.each([
    { name: 'no daemon runs', running: false, saved: true, setups: 1 },
    { name: 'the daemon runs', running: true, saved: true, setups: 0 },
    { name: 'the save fails', running: false, saved: false, setups: 0 },
  ])('save and connect when $name', async ({ running, saved, setups }) => {
    bridge.answer('slsk_status', { running, connected: running, logged_in: running, username: 'me' });
    if (saved) bridge.answer('slsk_set_credentials', null);
    else bridge.fail('slsk_set_credentials', 'writing settings failed');
    bridge.answer('slsk_setup', { running: true, connected: true, logged_in: true, username: 'bob' });
    const s = await start();
    await act(() => s.current.saveAndConnect('bob', 'pw'));
    expect(bridge.argsOf('slsk_set_credentials')).toEqual([{ username: 'bob', password: 'pw' }]);
    expect(bridge.argsOf('slsk_setup')).toHaveLength(setups);
    expect(toastTexts()[0]).toBe(saved ? 'Credentials saved' : 'writing settings failed');
  });

  it('a daemon given up on reads as stopped, with its reason, and offers no connect hint', async () => {
    bridge.answer('slsk_status', { binary_installed: true, running: true, connected: false, logged_in: false, username: 'me', soulseek_address: null, state: null, version: null });
    const s = await start();
    expect(s.current.connecting).toBe(true);
    act(() => bridge.emit('slsk://status', { connected: false, logged_in: false, message: SLSK_GAVE_UP_MESSAGE, running: false }));
    expect([s.current.status.running, s.current.connecting, s.current.connectHint]).toEqual([false, false, null]);
    expect(toastTexts()).toEqual([SLSK_GAVE_UP_MESSAGE]);
    expect(toastKinds()).toEqual(['error']);
    // The start's own progress is no news of that kind.
    act(() => bridge.emit('slsk://status', { connected: false, logged_in: false, message: 'fetching slskd', running: false }));
    expect(toastTexts()).toEqual([SLSK_GAVE_UP_MESSAGE]);
  });

  it('a command answer never overwrites a status an event brought while it ran', async () => {
    const s = await start();
    let answer!: (v: unknown) => void;
    bridge.answer('slsk_setup', () => new Promise((r) => (answer = r)));
    let setup!: Promise<unknown>;
    act(() => {
      setup = s.current.setup();
    });
    await flush();
    act(() => bridge.emit('slsk://status', { running: true, connected: true, logged_in: true, username: 'me' }));
    await act(async () => {
      answer({ running: true, connected: false, logged_in: false, username: 'me' });
      await setup;
    });
    expect(s.current.status.logged_in).toBe(true);
    // Without an event in between, the answer is taken.
    bridge.answer('slsk_status', { running: false, connected: false, logged_in: false, username: null });
    await act(() => s.current.refreshStatus());
    expect(s.current.status.running).toBe(false);
  });

  it('takes list_transfers unchanged and reloads it on a status event', async () => {
    const s = await start();
    bridge.answer('list_transfers', [row(1, 'u', 'a'), row(2, 'u', 'a')]);
    act(() => bridge.emit('slsk://status', { running: true, connected: true, logged_in: true, username: 'me' }));
    await flush();
    expect(s.current.status.username).toBe('me');
    expect(s.current.transfers).toHaveLength(2);
    // The same status again reads nothing; a reconnect reads the list again.
    const reads = () => bridge.argsOf('list_transfers').length;
    const before = reads();
    act(() => bridge.emit('slsk://status', { running: true, connected: true, logged_in: true, username: 'me' }));
    await flush();
    expect(reads()).toBe(before);
    act(() => bridge.emit('slsk://status', { running: true, connected: false, logged_in: false }));
    await flush();
    expect(reads()).toBe(before + 1);
  });

  it('background loads fail silently', async () => {
    bridge.fail('slsk_status', 'x');
    bridge.fail('list_transfers', 'x');
    bridge.fail('wishlist_list', 'x');
    const s = await start();
    expect(s.current.status.running).toBe(false);
    expect(toastTexts()).toEqual([]);
  });

  it('gives the connect hint by how long the attempt has run', async () => {
    vi.useFakeTimers();
    bridge.answer('slsk_status', { running: true, connected: false, logged_in: false });
    const s = renderHookIn(useSlsk, (c) => <SlskProvider>{c}</SlskProvider>).result;
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(s.current.connectHint).toBe('Connecting to the Soulseek server… this can take a few seconds.');
    await act(() => vi.advanceTimersByTimeAsync(14_000));
    expect(s.current.connectingSecs).toBe(14);
    await act(() => vi.advanceTimersByTimeAsync(1_000));
    expect(s.current.connectHint).toMatch(/^The Soulseek server isn't accepting these credentials\. Soulseek accounts are free — create one at \S+, then re-enter your username and password in Settings\.$/);
    act(() => bridge.emit('slsk://status', { running: true, connected: true, logged_in: true }));
    expect([s.current.connectHint, s.current.connectingSecs]).toEqual([null, 0]);
    // A new attempt starts from zero.
    act(() => bridge.emit('slsk://status', { running: true, connected: false, logged_in: false }));
    await act(() => vi.advanceTimersByTimeAsync(2_000));
    expect(s.current.connectingSecs).toBe(2);
  });

  it.each([
    { queued: 1, skipped: 0, text: 'Downloading 1 file from peer' },
    { queued: 3, skipped: 2, text: 'Downloading 3 files from peer — 2 skipped (already queued or downloading)' },
  ])('download toast for $queued queued, $skipped skipped', async ({ queued, skipped, text }) => {
    bridge.answer('slsk_download', [queued, skipped]);
    const s = await start();
    await act(() => s.current.download('peer', [{ filename: 'a\\b.flac', size: 1 }]));
    expect(toastTexts()).toEqual([text]);
    expect(bridge.argsOf('list_transfers')).toHaveLength(2);
  });

  it.each([
    { n: 1, text: 'Moved to the front — 1 transfer re-queued' },
    { n: 4, text: 'Moved to the front — 4 transfers re-queued' },
  ])('prioritize toast for $n', async ({ n, text }) => {
    bridge.answer('slsk_prioritize', n);
    const s = await start();
    await act(() => s.current.prioritize(5));
    expect(toastTexts()).toEqual([text]);
  });

  it('plays a download marked play-when-done once it completes, once', async () => {
    bridge.answer('slsk_download', [1, 0]);
    bridge.answer('play_local_path', null);
    const s = await start();
    await act(() => s.current.downloadNext('peer', { filename: 'Music\\Song.flac', size: 1 }));
    act(() => bridge.emit('transfer://update', [row(1, 'peer', 'Music\\Song.flac', 'downloading')]));
    await flush();
    expect(bridge.argsOf('play_local_path')).toEqual([]);
    act(() => bridge.emit('transfer://update', [row(1, 'peer', 'Music\\Song.flac', 'completed', '/dl/Song.flac')]));
    await flush();
    act(() => bridge.emit('transfer://update', [row(1, 'peer', 'Music\\Song.flac', 'completed', '/dl/Song.flac')]));
    await flush();
    expect(bridge.argsOf('play_local_path')).toEqual([{ path: '/dl/Song.flac', next: true }]);
    expect(toastTexts()).toContain('“Song.flac” is up next');
  });

  it('setup: success stores the answer; failure shows it, reloads status and answers null', async () => {
    bridge.answer('slsk_setup', { running: true, connected: true, logged_in: true, username: 'me' });
    const s = await start();
    await act(async () => expect((await s.current.setup())?.username).toBe('me'));
    expect(s.current.status.logged_in).toBe(true);
    bridge.fail('slsk_setup', 'enter your Soulseek credentials in Settings first');
    await act(async () => expect(await s.current.setup()).toBeNull());
    expect(toastTexts()).toEqual(['Soulseek connected', 'enter your Soulseek credentials in Settings first']);
    expect(toastKinds()).toEqual(['success', 'error']);
    expect(bridge.argsOf('slsk_status')).toHaveLength(2);
  });

  it('stop clears the connection flags and what the daemon said of its connection', async () => {
    bridge.answer('slsk_status', { running: true, connected: true, logged_in: true, username: 'me', soulseek_address: 'a:1', state: 'Connected, LoggedIn' });
    bridge.answer('slsk_stop', null);
    const s = await start();
    await act(() => s.current.stop());
    expect(s.current.status).toMatchObject({ running: false, connected: false, logged_in: false, username: 'me', soulseek_address: null, state: null });
    expect(toastTexts()).toEqual(['Soulseek disconnected']);
  });

  it('search sends a null key when none is given and gives [] on failure', async () => {
    bridge.fail('slsk_search', 'Soulseek is not running — connect in Settings first');
    const s = await start();
    await act(async () => expect(await s.current.search('ambient')).toEqual([]));
    expect(bridge.argsOf('slsk_search')).toEqual([{ query: 'ambient', limit: 200, searchKey: null }]);
    expect(s.current.searching).toBe(false);
    expect(toastTexts()).toEqual(['Soulseek is not running — connect in Settings first']);
  });

  it('wishlist hits toast and reload', async () => {
    const s = await start();
    bridge.answer('wishlist_list', [{ id: 1 }]);
    act(() => bridge.emit('wishlist://hit', { title: 'Song', filename: 'x', username: 'peer', criteria: 'lossless, ≥ 320 kbps' }));
    await flush();
    expect(toastTexts()).toEqual(['Wishlist hit: Song (lossless, ≥ 320 kbps) — downloading from peer']);
    expect(s.current.wishlist).toHaveLength(1);
  });

  it('checkInLibrary answers false for every file when the call fails', async () => {
    bridge.fail('library_match_batch', 'x');
    const s = await start();
    await act(async () => expect(await s.current.checkInLibrary([{ title: 'a' }, { title: 'b' }])).toEqual([false, false]));
  });

  it('re-renders a selector reader only when its value changes, and keeps the actions one object', async () => {
    const seen = { renders: 0, transfers: 0, actions: new Set<unknown>() };
    function Transfers() {
      seen.transfers = useSlskSelect((slsk) => slsk.transfers.length);
      return null;
    }
    function Wishlist() {
      seen.renders += 1;
      seen.actions.add(useSlskActions());
      useSlskSelect((slsk) => slsk.wishlist.length);
      return null;
    }
    renderHookIn(
      () => null,
      (c) => (
        <SlskProvider>
          <Transfers />
          <Wishlist />
          {c}
        </SlskProvider>
      ),
    );
    await flush();
    const before = seen.renders;
    act(() => bridge.emit('transfer://update', [row(1, 'u', 'a', 'downloading')]));
    expect(seen.transfers).toBe(1);
    expect(seen.renders).toBe(before);
    expect(seen.actions.size).toBe(1);
  });
});
