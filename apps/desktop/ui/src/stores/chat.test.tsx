import { act } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import type { ChatMessage } from '../bridge/records.gen';
import { answerStartup, config, flush, renderHookIn, toastTexts } from '../test/fixtures';
import { ChatProvider, HISTORY_LIMIT, isOwnLine, useChat, useChatSelect } from './chat';

const line = (id: number, room: string | null, peer: string | null = null, text = `m${id}`): ChatMessage => ({
  id,
  kind: room ? 'room' : 'private_in',
  room,
  peer,
  username: 'someone',
  text,
  ts: 1,
});

/** Stored lines `from`..`to` of a room, oldest first. */
const lines = (from: number, to: number, room = 'indie') => Array.from({ length: to - from + 1 }, (_, i) => line(from + i, room));

describe('own lines', () => {
  it.each([
    { username: 'me', names: [null, null], own: true },
    { username: 'me', names: ['ann', 'ann'], own: true },
    { username: 'ann', names: ['ann', null], own: true },
    { username: 'ann', names: [null, 'ann'], own: true },
    { username: 'ann', names: ['bob', 'carl'], own: false },
    { username: '', names: ['', null], own: false },
    { username: 'Me', names: [null, null], own: false },
  ])('$username with names $names: $own', ({ username, names, own }) => {
    expect(isOwnLine({ ...line(1, 'r'), username }, names)).toBe(own);
  });
});

describe('chat store', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge, config({ soulseek: { ...config().soulseek, auto_join_rooms: ['indie'] } }));
    bridge.answer('chat_history_room', [line(5, 'indie')]);
    bridge.answer('get_room_auto_share', true);
    bridge.answer('slsk_room_users', ['ann', { username: 'bob' }, {}, '']);
    bridge.answer('chat_private_peers', ['zed']);
    bridge.answer('chat_history_private', []);
  });
  afterEach(() => bridge.uninstall());

  const start = async () => {
    const hook = renderHookIn(useChat, (c) => <ChatProvider>{c}</ChatProvider>);
    await flush();
    return hook.result;
  };

  it('reads the auto-join rooms and opens a room with history, auto-share and users', async () => {
    const c = await start();
    expect(c.current.autoJoinRooms).toEqual(['indie']);
    await act(() => c.current.openRoom('indie'));
    expect(c.current.messages.map((m) => m.id)).toEqual([5]);
    expect(c.current.autoShare).toBe(true);
    expect(c.current.users).toEqual(['ann', 'bob', '?']);
    expect(bridge.argsOf('chat_history_room')).toEqual([{ room: 'indie', limit: 200 }]);
  });

  it('drops a live message whose id is already shown, but keeps every id-0 line', async () => {
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    act(() => {
      bridge.emit('chat://message', line(5, 'indie'));
      bridge.emit('chat://message', line(0, 'indie', null, 'a'));
      bridge.emit('chat://message', line(0, 'indie', null, 'b'));
    });
    expect(c.current.messages.map((m) => m.text)).toEqual(['m5', 'a', 'b']);
    expect(c.current.unread).toBe(2);
  });

  it('keeps only the newest 300 lines of the open thread', async () => {
    bridge.answer('chat_history_room', []);
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    act(() => {
      for (let i = 1; i <= 301; i++) bridge.emit('chat://message', line(i, 'indie'));
    });
    expect(c.current.messages).toHaveLength(300);
    expect(c.current.messages[0].id).toBe(2);
  });

  it.each([
    { name: 'another room, view visible', visible: true, message: line(9, 'other'), raised: true },
    { name: 'the open room, view visible', visible: true, message: line(9, 'indie'), raised: false },
    { name: 'the open room, view hidden', visible: false, message: line(9, 'indie'), raised: true },
    { name: 'a private line, view visible', visible: true, message: line(9, null, 'zed'), raised: true },
  ])('unread: $name', async ({ visible, message, raised }) => {
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    act(() => c.current.setChatVisible(visible));
    act(() => bridge.emit('chat://message', message));
    expect(c.current.unread).toBe(raised ? 1 : 0);
    act(() => c.current.markRead());
    expect(c.current.unread).toBe(0);
  });

  it('re-renders an unread reader only when the count changes, not on a line of the open room', async () => {
    const seen = { renders: 0, unread: -1 };
    function Unread() {
      seen.renders += 1;
      seen.unread = useChatSelect((chat) => chat.unread);
      return null;
    }
    const c = renderHookIn(useChat, (inner) => (
      <ChatProvider>
        <Unread />
        {inner}
      </ChatProvider>
    )).result;
    await flush();
    await act(() => c.current.openRoom('indie'));
    act(() => c.current.setChatVisible(true));
    const before = seen.renders;
    act(() => bridge.emit('chat://message', line(9, 'indie')));
    expect(c.current.messages.map((m) => m.id)).toEqual([5, 9]);
    expect(seen.renders).toBe(before);
    act(() => c.current.setChatVisible(false));
    act(() => bridge.emit('chat://message', line(10, 'indie')));
    expect(seen.unread).toBe(1);
  });

  it('a private line refreshes the peers, newest answer first, without repeats', async () => {
    const c = await start();
    await act(() => c.current.refreshPeers());
    bridge.answer('chat_private_peers', ['amy', 'zed']);
    act(() => bridge.emit('chat://message', line(9, null, 'amy')));
    await flush();
    expect(c.current.peers).toEqual(['amy', 'zed']);
  });

  it('refreshRooms takes names or name fields and drops empty ones', async () => {
    bridge.answer('slsk_rooms_joined', ['indie', { name: 'jazz' }, { users: 3 }, '']);
    bridge.answer('slsk_rooms_available', [{ name: 'x', userCount: 3 }]);
    const c = await start();
    act(() => bridge.emit('chat://rooms'));
    await flush();
    expect(c.current.joinedRooms).toEqual(['indie', 'jazz', '?']);
    expect(c.current.availableRooms).toHaveLength(1);
  });

  it('setAutoShare shows the new value and goes back on failure', async () => {
    bridge.answer('get_room_auto_share', false);
    bridge.fail('set_room_auto_share', 'enabling auto-share');
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    await act(() => c.current.setAutoShare(true));
    expect(c.current.autoShare).toBe(false);
    expect(toastTexts()).toEqual(['enabling auto-share']);
    bridge.answer('set_room_auto_share', null);
    await act(() => c.current.setAutoShare(true));
    expect(c.current.autoShare).toBe(true);
    expect(toastTexts()).toContain('Auto-sharing now playing in indie');
  });

  it('sends only trimmed, non-empty text to the open thread', async () => {
    bridge.answer('slsk_send_room_message', null);
    const c = await start();
    await act(() => c.current.sendRoomMessage('hi'));
    expect(bridge.argsOf('slsk_send_room_message')).toEqual([]);
    await act(() => c.current.openRoom('indie'));
    await act(() => c.current.sendRoomMessage('   '));
    await act(() => c.current.sendRoomMessage('  hello '));
    expect(bridge.argsOf('slsk_send_room_message')).toEqual([{ name: 'indie', text: 'hello' }]);
  });

  it('leaving the open room closes it', async () => {
    bridge.answer('slsk_leave_room', null);
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    await act(() => c.current.leaveRoom('indie'));
    expect([c.current.activeRoom, c.current.messages, c.current.users]).toEqual([null, [], []]);
    expect(toastTexts()).toEqual(['Left indie']);
  });
  it('lines of another thread stay out of the open one', async () => {
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    act(() => {
      bridge.emit('chat://message', line(6, 'jazz'));
      bridge.emit('chat://message', line(7, null, 'indie'));
      bridge.emit('chat://message', line(8, 'indie'));
    });
    expect(c.current.messages.map((m) => m.id)).toEqual([5, 8]);
  });

  it('drops a late history answer of a thread that is no longer open', async () => {
    let release: (v: ChatMessage[]) => void = () => undefined;
    bridge.answer('chat_history_room', ({ room }) => (room === 'slow' ? new Promise((r) => (release = r)) : [line(9, 'jazz')]));
    const c = await start();
    let slow: Promise<void> = Promise.resolve();
    act(() => {
      slow = c.current.openRoom('slow');
    });
    await act(() => c.current.openRoom('jazz'));
    release([line(1, 'slow')]);
    await act(() => slow);
    expect([c.current.activeRoom, c.current.messages.map((m) => m.id)]).toEqual(['jazz', [9]]);
  });

  it('joinRoom reloads the rooms before it opens the new one', async () => {
    bridge.answer('slsk_join_room', null);
    bridge.answer('slsk_rooms_joined', ['indie']);
    bridge.answer('slsk_rooms_available', []);
    const c = await start();
    await act(() => c.current.joinRoom('indie'));
    const order = bridge.calls.map((x) => x.cmd).filter((cmd) => ['slsk_join_room', 'slsk_rooms_joined', 'chat_history_room'].includes(cmd));
    expect(order).toEqual(['slsk_join_room', 'slsk_rooms_joined', 'chat_history_room']);
    expect([c.current.joinedRooms, c.current.activeRoom]).toEqual([['indie'], 'indie']);
    expect(toastTexts()).toEqual(['Joined indie']);
  });

  it('pages older history in front, and stops capping once paged back', async () => {
    const stored = lines(1, 450);
    bridge.answer('chat_history_room', ({ limit, before }) => {
      // The newest `limit` lines ahead of the line `before`, as the command reads them.
      const end = before === undefined ? stored.length : stored.findIndex((m) => m.id === before);
      return stored.slice(Math.max(0, end - Number(limit)), end);
    });
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    expect([c.current.messages[0].id, c.current.hasOlder]).toEqual([251, true]);
    await act(() => c.current.loadOlder());
    expect(bridge.argsOf('chat_history_room').at(-1)).toEqual({ room: 'indie', limit: HISTORY_LIMIT, before: 251 });
    expect([c.current.messages.length, c.current.messages[0].id, c.current.hasOlder]).toEqual([400, 51, true]);
    await act(() => c.current.loadOlder());
    expect([c.current.messages.length, c.current.messages[0].id, c.current.hasOlder]).toEqual([450, 1, false]);
    // The reader's lines do not slide away under new ones.
    act(() => bridge.emit('chat://message', line(451, 'indie')));
    expect([c.current.messages.length, c.current.messages[0].id]).toEqual([451, 1]);
  });

  it('drops an older page that no longer lines up, and asks again from the line now first', async () => {
    const stored = lines(1, 450);
    let release = () => undefined as void;
    bridge.answer('chat_history_room', ({ limit, before }) => {
      const end = before === undefined ? stored.length : stored.findIndex((m) => m.id === before);
      const page = stored.slice(Math.max(0, end - Number(limit)), end);
      return before === 251 ? new Promise((r) => (release = () => r(page))) : page;
    });
    const c = await start();
    await act(() => c.current.openRoom('indie'));
    let older: Promise<void> = Promise.resolve();
    act(() => {
      older = c.current.loadOlder();
    });
    // Live lines past the cap push the cursor's line out while the page is read.
    act(() => {
      for (let id = 451; id <= 551; id++) bridge.emit('chat://message', line(id, 'indie'));
    });
    release();
    await act(() => older);
    expect([c.current.messages[0].id, c.current.messages.length, c.current.hasOlder]).toEqual([252, 300, true]);
    await act(() => c.current.loadOlder());
    expect(bridge.argsOf('chat_history_room').at(-1)).toEqual({ room: 'indie', limit: HISTORY_LIMIT, before: 252 });
    expect([c.current.messages[0].id, c.current.messages.length]).toEqual([52, 500]);
  });

  it('remembers a joined party per room until it is left', async () => {
    const c = await start();
    act(() => c.current.notePartyJoin('indie', 'p1'));
    act(() => c.current.notePartyJoin('jazz', 'p2'));
    act(() => c.current.notePartyJoin('indie', null));
    expect(c.current.joinedParties).toEqual({ jazz: 'p2' });
  });
});
