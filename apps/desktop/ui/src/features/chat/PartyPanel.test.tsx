import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { PartyState } from '../../bridge/records.gen';
import { ChatProvider } from '../../stores/chat';
import { answerStartup, flush, inStores, item, makeTrack, playerState, renderInStores, toastTexts } from '../../test/fixtures';
import { SEARCH_DELAY_MS } from './PartyAdd';
import { INVITE_TEXT, PartyPanel } from './PartyPanel';

const entry = (title: string, duration = 200) => ({ title, artist: `${title} artist`, album: '', duration, track_id: 1 });
const party = (fields: Partial<PartyState> = {}): PartyState => ({
  id: 'p1',
  host: 'hana',
  members: [],
  queue: [entry('One'), entry('Two'), entry('Three')],
  index: 1,
  position: 50,
  playing: true,
  is_host: false,
  ...fields,
});
const HOST = party({ is_host: true, members: ['kim', 'hana'] });

describe('party panel', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('party_status', null);
    for (const cmd of ['party_start', 'party_join', 'party_leave', 'party_end', 'party_pause', 'party_play', 'party_move', 'party_remove', 'party_add', 'party_seek', 'slsk_send_room_message']) bridge.answer(cmd, null);
    bridge.answer('plugin:dialog|confirm', true);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const show = async (state: PartyState | null, room = 'indie') => {
    bridge.answer('party_status', state);
    const view = renderInStores(
      <ChatProvider>
        <PartyPanel room={room} ownName="me" />
      </ChatProvider>,
    );
    await flush();
    return view;
  };
  const buttons = () => screen.queryAllByRole('button').map((b) => b.getAttribute('aria-label') ?? b.textContent?.trim());
  const click = async (name: string) => {
    fireEvent.click(screen.getByRole('button', { name }));
    await flush();
  };
  const update = async (room: string, state: PartyState | null) => {
    act(() => bridge.emit('party://update', { room, state }));
    await flush();
  };
  const panel = () => document.querySelector('.cv-party')?.textContent ?? '';
  const picks = () => [...document.querySelectorAll<HTMLElement>('[aria-label="Library matches"] button')];

  it.each([
    {
      name: 'host, playing',
      state: HOST,
      shows: ["you're the host", 'Invite the room', '▶ playing', 'Two', '0:50', '3:20', '2 listeners', 'hanakim', '3 tracks in the queue'],
      buttons: ['Invite the room', 'End party', 'Pause', 'hana', 'kim', 'Move up', 'Move down', 'Remove'],
      absent: ['Sync', 'Leave party', 'Join party', 'Resume'],
    },
    {
      name: 'host, paused, no current entry',
      state: party({ is_host: true, index: 7, playing: false }),
      shows: ['⏸ paused', '1 listener', '3 tracks in the queue'],
      buttons: ['Invite the room', 'End party', 'hana'],
      absent: ['Pause', 'Resume', 'Join party'],
    },
    {
      name: 'joined guest',
      joined: true,
      state: party({ playing: false }),
      shows: ['host: hana', '⏸ paused', 'Two', '3 tracks in the queue'],
      buttons: ['Sync', 'Leave party'],
      absent: ['Invite the room', 'End party', 'Pause', 'Resume', 'Move up', 'Remove', 'Join party', 'hana'],
    },
    {
      name: 'outsider',
      state: party({ index: null }),
      shows: ['host: hana', '3 tracks in the queue'],
      buttons: ['Join party'],
      absent: ['Sync', 'Leave party', 'Invite the room', 'Pause', 'Move up'],
    },
    {
      name: 'guest listed among the members',
      state: party({ members: ['me'] }),
      shows: ['2 listeners'],
      buttons: ['Sync', 'Leave party', 'hana', 'me'],
      absent: ['Join party'],
    },
  ])('$name', async ({ state, joined, shows, buttons: wanted, absent }) => {
    await show(state);
    if (joined) {
      await click('Join party');
      expect(bridge.argsOf('party_join')).toEqual([{ room: 'indie' }]);
    }
    for (const text of shows) expect(panel()).toContain(text);
    for (const b of wanted) expect(buttons()).toContain(b);
    for (const b of absent) expect(buttons()).not.toContain(b);
    const rows = [...document.querySelectorAll<HTMLButtonElement>('.cv-party-entry-main')];
    expect(rows.map((r) => r.disabled)).toEqual(state.queue.map(() => !state.is_host));
  });

  // The local player holds the party's entry "Two" at 80 s, then reports 95 s; the party's
  // last heard position stays at 50 s, as no position event reaches the page.
  it.each([
    { name: 'the host follows its own player', state: HOST, want: ['1:20', '1:35'] },
    { name: 'a guest follows its own player', state: party({ members: ['me'] }), want: ['1:20', '1:35'] },
    { name: 'an outsider keeps what it heard', state: party(), want: ['0:50', '0:50'] },
    { name: 'a guest whose player holds another track keeps what it heard', state: party({ members: ['me'] }), local: 'Elsewhere', want: ['0:50', '0:50'] },
  ])('progress: $name', async ({ state, local = 'Two', want }) => {
    const held = { ...item(9), title: local, artist: `${local} artist` };
    bridge.answer('get_player_state', { ...playerState([], 0, { state: 'playing', position_secs: 80, duration_secs: 200 }), queue: [held] });
    await show(state);
    const shown = () => [document.querySelector('.cv-party-times span')?.textContent, document.querySelector('.cv-party-bar')?.getAttribute('aria-valuenow')];
    const percent = (time: string) => String(Math.round(((Number(time.split(':')[0]) * 60 + Number(time.split(':')[1])) / 200) * 100));
    expect(shown()).toEqual([want[0], percent(want[0])]);
    act(() => bridge.emit('player://event', { kind: 'position', secs: 95, duration_secs: 200 }));
    expect(shown()).toEqual([want[1], percent(want[1])]);
  });

  it('the host controls call their commands with the room and positions', async () => {
    await show(HOST);
    const rows = () => [...document.querySelectorAll('.cv-party-entry')] as HTMLElement[];
    expect(rows().map((r) => r.className.includes('--current'))).toEqual([false, true, false]);
    expect(within(rows()[0]).getByRole('button', { name: 'Move up' })).toHaveProperty('disabled', true);
    expect(within(rows()[2]).getByRole('button', { name: 'Move down' })).toHaveProperty('disabled', true);
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Move up' }));
    fireEvent.click(within(rows()[1]).getByRole('button', { name: 'Move down' }));
    fireEvent.click(within(rows()[2]).getByRole('button', { name: 'Remove' }));
    fireEvent.click(within(rows()[0]).getByTitle('Play this'));
    await click('Pause');
    await click('Invite the room');
    expect(bridge.argsOf('party_move')).toEqual([
      { room: 'indie', from: 1, to: 0 },
      { room: 'indie', from: 1, to: 2 },
    ]);
    expect(bridge.argsOf('party_remove')).toEqual([{ room: 'indie', index: 2 }]);
    expect(bridge.argsOf('party_play')).toEqual([{ room: 'indie', index: 0 }]);
    expect(bridge.argsOf('party_pause')).toEqual([{ room: 'indie' }]);
    expect(bridge.argsOf('slsk_send_room_message')).toEqual([{ name: 'indie', text: INVITE_TEXT }]);
    expect(toastTexts()).toEqual(['Invite sent to the room']);
    // Nothing changes until the party's update says so.
    expect(panel()).toContain('▶ playing');
    await update('indie', { ...HOST, playing: false });
    await click('Resume');
    expect(bridge.argsOf('party_play').at(-1)).toEqual({ room: 'indie', index: 1 });
  });

  it('ending asks first; a cancelled confirmation sends nothing', async () => {
    bridge.answer('plugin:dialog|confirm', false);
    await show(HOST);
    await click('End party');
    expect(bridge.argsOf('plugin:dialog|confirm')).toEqual([{ message: 'End the party? Everyone in the room stops following.' }]);
    expect(bridge.argsOf('party_end')).toEqual([]);
    bridge.answer('plugin:dialog|confirm', true);
    await click('End party');
    expect(bridge.argsOf('party_end')).toEqual([{ room: 'indie' }]);
    expect(screen.getByRole('button', { name: 'Start party' })).toBeTruthy();
  });

  it('a guest that leaves sees the start view; Sync asks the host and shows its refusal', async () => {
    bridge.fail('party_seek', 'only the host controls playback');
    await show(party({ members: ['me'] }));
    await click('Sync');
    expect(bridge.argsOf('party_seek')).toEqual([{ room: 'indie', position: 51 }]);
    expect(toastTexts()).toEqual(['only the host controls playback']);
    await click('Leave party');
    expect(bridge.argsOf('party_leave')).toEqual([{ room: 'indie' }]);
    expect(panel()).toContain('Start a listening party: everyone in the room can add tracks; you control playback.');
  });

  it('follows updates for its room only; a null state brings back Start party', async () => {
    await show(null);
    await click('Start party');
    expect(bridge.argsOf('party_start')).toEqual([{ room: 'indie' }]);
    expect(toastTexts()).toEqual(["Party started — you're the host"]);
    expect(panel()).not.toContain("you're the host");
    await update('jazz', HOST);
    expect(screen.queryByRole('button', { name: 'End party' })).toBeNull();
    await update('indie', HOST);
    expect(screen.getByRole('button', { name: 'End party' })).toBeTruthy();
    await update('indie', null);
    expect(screen.getByRole('button', { name: 'Start party' })).toBeTruthy();
  });

  it('a status answer for a room the panel has left is dropped', async () => {
    let release: (state: PartyState) => void = () => undefined;
    bridge.answer('party_status', ({ room }) => (room === 'indie' ? new Promise((r) => (release = r)) : null));
    const tree = (room: string) => inStores(
      <ChatProvider>
        <PartyPanel room={room} ownName="me" />
      </ChatProvider>,
    );
    const view = render(tree('indie'));
    await flush();
    view.rerender(tree('jazz'));
    await flush();
    release(HOST);
    await flush();
    expect(bridge.argsOf('party_status')).toEqual([{ room: 'indie' }, { room: 'jazz' }]);
    expect(screen.getByRole('button', { name: 'Start party' })).toBeTruthy();
  });

  it('searches 200 ms after the last keystroke, never for under two characters, and adds a pick', async () => {
    vi.useFakeTimers();
    bridge.answer('search_tracks', [makeTrack({ id: 7, title: 'Harbour', artist: null })]);
    await show(HOST);
    const field = screen.getByPlaceholderText('Add from your library…');
    const type = (value: string) => fireEvent.change(field, { target: { value } });
    type('h');
    type(' h ');
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS * 2));
    expect(bridge.argsOf('search_tracks')).toEqual([]);
    type('ha');
    type('har');
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS - 1));
    expect(bridge.argsOf('search_tracks')).toEqual([]);
    await act(async () => vi.advanceTimersByTime(1));
    await flush();
    expect(bridge.argsOf('search_tracks')).toEqual([{ query: 'har', limit: 10 }]);
    expect(picks().map((p) => p.textContent)).toEqual(['HarbourUnknown artist']);
    fireEvent.click(picks()[0]);
    await flush();
    expect(bridge.argsOf('party_add')).toEqual([{ room: 'indie', trackId: 7 }]);
    expect(toastTexts()).toContain('Added “Harbour”');
    expect([(field as HTMLInputElement).value, picks().length]).toEqual(['', 0]);
  });

  it('a failed search shows nothing and says nothing', async () => {
    vi.useFakeTimers();
    bridge.fail('search_tracks', 'database is locked');
    await show(HOST);
    fireEvent.change(screen.getByPlaceholderText('Add from your library…'), { target: { value: 'harbour' } });
    await act(async () => vi.advanceTimersByTime(SEARCH_DELAY_MS));
    await flush();
    expect([picks().length, toastTexts()]).toEqual([0, []]);
  });
});
