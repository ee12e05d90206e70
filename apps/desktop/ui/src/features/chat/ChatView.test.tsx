import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { ChatMessage } from '../../bridge/records.gen';
import type { RoomInfo, SlskStatus } from '../../bridge/records';
import type { Route } from '../../components/routes';
import { ChatProvider, useChat } from '../../stores/chat';
import { SlskProvider } from '../../stores/slsk';
import { answerStartup, config, flush, inStores, renderInStores } from '../../test/fixtures';
import { chatView } from './ChatRoutes';

const ONLINE: Partial<SlskStatus> = { running: true, connected: true, logged_in: true, username: 'ann' };
const line = (id: number, username: string, text = `line ${id}`, room: string | null = 'indie'): ChatMessage => ({ id, kind: room ? 'room' : 'private_in', room, peer: room ? null : 'zed', username, text, ts: 0 });
const dirRoom = (name: string, user_count = 4, is_private = false): RoomInfo => ({ name, user_count, is_private, isOwned: false, isModerated: false });

describe('chat view', () => {
  let bridge: FakeBridge;
  let navigate: ReturnType<typeof vi.fn<(route: Route) => void>>;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge, config({ soulseek: { ...config().soulseek, username: 'ann-configured', auto_join_rooms: ['indie'] } }));
    bridge.answer('slsk_status', ONLINE);
    bridge.answer('slsk_rooms_joined', ['indie', 'jazz']);
    bridge.answer('slsk_rooms_available', [dirRoom('indie'), dirRoom('folk', 12), dirRoom('secret', 9, true)]);
    bridge.answer('chat_private_peers', ['zed']);
    bridge.answer('parties_active', ['jazz']);
    bridge.answer('chat_history_room', [line(1, 'bob'), line(2, 'me'), line(3, 'ann-configured'), line(4, 'ann', '[Now Playing] Paper Moon - The Lanterns')]);
    bridge.answer('chat_history_private', []);
    bridge.answer('get_room_auto_share', false);
    bridge.answer('slsk_room_users', ['zoe', 'ann', 'Bob']);
    bridge.answer('party_status', null);
    for (const cmd of ['slsk_send_room_message', 'slsk_send_pm', 'slsk_join_room', 'slsk_leave_room', 'set_auto_join_rooms']) bridge.answer(cmd, null);
    navigate = vi.fn<(route: Route) => void>();
  });
  afterEach(() => bridge.uninstall());

  /** The store, read beside the view, and a switch that mounts or unmounts the view. */
  const mount = async (shown = true) => {
    const store = { current: undefined as unknown as ReturnType<typeof useChat>, setShown: (() => undefined) as (on: boolean) => void };
    function Probe({ children }: { children: React.ReactNode }) {
      store.current = useChat();
      return children;
    }
    const tree = (on: boolean) => (
      <SlskProvider>
        <ChatProvider>
          <Probe>{on ? chatView({ name: 'chat' }, navigate) : null}</Probe>
        </ChatProvider>
      </SlskProvider>
    );
    const view = renderInStores(tree(shown));
    store.setShown = (on) => view.rerender(inStores(tree(on)));
    await flush();
    return store;
  };
  const click = async (el: HTMLElement) => {
    fireEvent.click(el);
    await flush();
  };
  const openIndie = () => click(screen.getByTitle('indie', { exact: true }).closest('button') as HTMLElement);

  it.each([
    { name: 'daemon stopped', status: { running: false, logged_in: false } },
    { name: 'not logged in', status: { running: true, logged_in: false } },
  ])('offline ($name): the notice, and Connect sets Soulseek up', async ({ status }) => {
    bridge.answer('slsk_status', { ...ONLINE, ...status });
    bridge.answer('slsk_setup', ONLINE);
    await mount();
    expect(document.querySelector('.cv-empty-title')?.textContent).toBe('Chat is offline');
    fireEvent.click(screen.getByRole('button', { name: 'Connect' }));
    await flush();
    expect(bridge.argsOf('slsk_setup')).toHaveLength(1);
  });

  it('lists rooms with their marks, the directory and the conversations', async () => {
    await mount();
    const rooms = [...document.querySelectorAll('.cv-chat-threads .cv-chat-thread')].map((r) => r.textContent);
    expect(rooms).toEqual(['# indie★', '# jazz★', '@ zed']);
    expect(screen.getByRole('button', { name: 'Stop auto-joining indie' }).title).toBe('Auto-joins on connect');
    expect(screen.getByRole('button', { name: 'Auto-join jazz on connect' }).title).toBe('Auto-join on connect');
    expect(screen.getAllByTitle('A listening party is live in this room')).toHaveLength(1);
    expect(screen.getByText('Pick a conversation')).toBeTruthy();

    const toggle = screen.getByRole('button', { name: /Public rooms/ });
    expect(toggle.textContent).toBe('Public rooms (3)');
    expect(screen.queryByRole('list', { name: 'Public rooms' })).toBeNull();
    await click(toggle);
    const offered = within(screen.getByRole('list', { name: 'Public rooms' })).getAllByRole('listitem');
    expect(offered.map((e) => [e.textContent, e.title])).toEqual([
      ['# folk12', '12 users'],
      ['# secret9', 'Private room'],
    ]);
    bridge.answer('slsk_rooms_joined', ['indie', 'jazz', 'folk']);
    await click(offered[0]);
    expect(bridge.argsOf('slsk_join_room')).toEqual([{ name: 'folk' }]);
    expect(bridge.argsOf('chat_history_room').at(-1)).toEqual({ room: 'folk', limit: 200 });
    // The directory entry went with the join; the focus is in the new room's composer.
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Message #folk'));
  });

  it('the star moves a room in or out of the automatic joins; the close icon leaves', async () => {
    const store = await mount();
    await click(screen.getByRole('button', { name: 'Stop auto-joining indie' }));
    await click(screen.getByRole('button', { name: 'Auto-join jazz on connect' }));
    expect(bridge.argsOf('set_auto_join_rooms')).toEqual([{ rooms: [] }, { rooms: ['jazz'] }]);
    await click(screen.getByRole('button', { name: 'Leave jazz' }));
    expect(bridge.argsOf('slsk_leave_room')).toEqual([{ name: 'jazz' }]);
    expect(store.current.activeRoom).toBeNull();
  });

  it('an open room: own lines on the right, now-playing search, users with the own name first', async () => {
    await mount();
    await openIndie();
    const lines = [...document.querySelectorAll('.cv-chat-line')];
    expect(lines.map((l) => [l.querySelector('.cv-chat-author')?.textContent, l.classList.contains('cv-chat-line--own')])).toEqual([
      ['bob', false],
      ['me', true],
      ['ann-configured', true],
      ['ann', true],
    ]);
    expect(screen.getAllByRole('button', { name: 'Find on Soulseek' })).toHaveLength(1);
    await click(screen.getByRole('button', { name: 'Find on Soulseek' }));
    expect(navigate).toHaveBeenLastCalledWith({ name: 'soulseek', query: 'Paper Moon - The Lanterns' });

    expect(document.querySelector('.cv-chat-count')?.textContent).toBe('3 users here');
    expect(screen.getByRole('button', { name: 'Share now playing' })).toHaveProperty('disabled', true);
    const users = [...document.querySelectorAll('.cv-chat-user')].map((u) => u.querySelector('.cv-chat-user-name')?.textContent + (u.querySelector('.cv-chat-you') ? ' (you)' : ''));
    expect(users).toEqual(['ann (you)', 'Bob', 'zoe']);
    await click(screen.getByRole('button', { name: 'Find zoe on Soulseek' }));
    expect(navigate).toHaveBeenLastCalledWith({ name: 'soulseek', query: 'zoe' });
    await click(screen.getByRole('button', { name: 'Message zoe' }));
    expect(document.querySelector('.cv-chat-title')?.textContent).toBe('@zoe');
    expect(document.querySelector('.cv-chat-users')).toBeNull();
  });

  it.each([
    { name: 'the rooms list changes', events: [['chat://rooms', null]] },
    {
      name: 'a reconnect',
      events: [
        ['slsk://status', { logged_in: false }],
        ['slsk://status', { logged_in: true }],
      ],
    },
  ])('an open room no longer joined after $name: no composer, and Join joins it again', async ({ events }) => {
    await mount();
    await openIndie();
    expect(screen.getByPlaceholderText('Message #indie')).toBeTruthy();
    bridge.answer('slsk_rooms_joined', ['jazz']);
    for (const [name, payload] of events) {
      act(() => bridge.emit(name as string, payload));
      await flush();
    }
    const thread = within(screen.getByRole('region', { name: 'indie' }));
    expect(thread.getByRole('status').textContent).toBe("You're not in #indie any more.Join");
    expect([thread.queryByRole('textbox'), thread.queryByRole('button', { name: 'Send' }), thread.queryByRole('button', { name: 'Share now playing' }), thread.queryByText('Auto-share')]).toEqual([null, null, null, null]);
    expect(document.querySelector('.cv-chat-users')).toBeNull();
    // The room's lines stay readable.
    expect(document.querySelectorAll('.cv-chat-line')).toHaveLength(4);

    bridge.answer('slsk_rooms_joined', ['jazz', 'indie']);
    await click(thread.getByRole('button', { name: 'Join' }));
    expect(bridge.argsOf('slsk_join_room')).toEqual([{ name: 'indie' }]);
    expect(document.activeElement).toBe(screen.getByPlaceholderText('Message #indie'));
    expect(thread.queryByRole('status')).toBeNull();
  });

  it('the composer sends trimmed text on Enter and keeps Send off for blanks', async () => {
    await mount();
    await openIndie();
    const field = screen.getByPlaceholderText('Message #indie') as HTMLInputElement;
    const send = screen.getByRole('button', { name: 'Send' });
    fireEvent.change(field, { target: { value: '   ' } });
    expect(send).toHaveProperty('disabled', true);
    fireEvent.keyDown(field, { key: 'Enter' });
    fireEvent.change(field, { target: { value: '  hello there ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await flush();
    expect(bridge.argsOf('slsk_send_room_message')).toEqual([{ name: 'indie', text: 'hello there' }]);
    expect(field.value).toBe('');
    // Sent lines show only when their event arrives.
    expect(document.querySelectorAll('.cv-chat-line')).toHaveLength(4);
    act(() => bridge.emit('chat://message', line(9, 'ann', 'hello there')));
    expect(document.querySelectorAll('.cv-chat-line')).toHaveLength(5);
  });

  it('unread counts lines while the view is away and clears when it shows', async () => {
    const store = await mount(false);
    act(() => bridge.emit('chat://message', line(9, 'bob')));
    expect(store.current.unread).toBe(1);
    store.setShown(true);
    await flush();
    expect(store.current.unread).toBe(0);
    await openIndie();
    act(() => {
      bridge.emit('chat://message', line(10, 'bob'));
      bridge.emit('chat://message', line(11, 'bob', 'x', 'jazz'));
    });
    expect(store.current.unread).toBe(1);
  });

  it('peer text stays text', async () => {
    bridge.answer('chat_history_room', [line(1, '<b>bob</b>', '<img src=x onerror=alert(1)> https://example.org')]);
    await mount();
    await openIndie();
    const block = document.querySelector('.cv-chat-line') as HTMLElement;
    expect(block.querySelector('img, b, a')).toBeNull();
    expect(block.querySelector('.cv-chat-text')?.textContent).toBe('<img src=x onerror=alert(1)> https://example.org');
  });
});

describe('chat view, a long room', () => {
  let bridge: FakeBridge;
  const ROW = 40;
  const VIEWPORT = 400;
  const scrolls = new WeakMap<Element, number>();
  const isPane = (el: Element) => el.classList.contains('cv-chat-lines');
  const bodyHeight = (el: Element) => parseFloat((el.firstElementChild as HTMLElement | null)?.style.height ?? '0') || 0;
  const saved = ['offsetHeight', 'clientHeight', 'scrollHeight', 'scrollTop'].map((k) => [k, Object.getOwnPropertyDescriptor(HTMLElement.prototype, k) ?? Object.getOwnPropertyDescriptor(Element.prototype, k)] as const);

  beforeEach(() => {
    // A layout for the line pane: every line 40 px high in a 400 px pane.
    Object.defineProperty(HTMLElement.prototype, 'offsetHeight', { configurable: true, get: function (this: HTMLElement) { return this.dataset.line ? ROW : 0; } });
    Object.defineProperty(HTMLElement.prototype, 'clientHeight', { configurable: true, get: function (this: HTMLElement) { return isPane(this) ? VIEWPORT : 0; } });
    Object.defineProperty(HTMLElement.prototype, 'scrollHeight', { configurable: true, get: function (this: HTMLElement) { return isPane(this) ? Math.max(VIEWPORT, bodyHeight(this)) : 0; } });
    Object.defineProperty(HTMLElement.prototype, 'scrollTop', {
      configurable: true,
      get: function (this: HTMLElement) { return scrolls.get(this) ?? 0; },
      set: function (this: HTMLElement, v: number) { scrolls.set(this, Math.max(0, Math.min(v, this.scrollHeight - this.clientHeight))); },
    });
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('slsk_status', ONLINE);
    bridge.answer('slsk_rooms_joined', ['big']);
    bridge.answer('slsk_rooms_available', []);
    bridge.answer('chat_private_peers', []);
    bridge.answer('parties_active', []);
    bridge.answer('get_room_auto_share', false);
    bridge.answer('slsk_room_users', []);
    bridge.answer('party_status', null);
    const stored = Array.from({ length: 10_000 }, (_, i) => line(i + 1, 'bob', `line ${i + 1}`, 'big'));
    bridge.answer('chat_history_room', ({ limit, before }) => {
      // The newest `limit` lines ahead of the line `before`, as the command reads them.
      const end = before === undefined ? stored.length : stored.findIndex((m) => m.id === before);
      return stored.slice(Math.max(0, end - Number(limit)), end);
    });
  });
  afterEach(() => {
    for (const [k, d] of saved) if (d) Object.defineProperty(HTMLElement.prototype, k, d);
    bridge.uninstall();
  });

  it('renders only the lines in view, opens at the bottom and keeps the read line in place as older pages load', async () => {
    renderInStores(
      <SlskProvider>
        <ChatProvider>{chatView({ name: 'chat' }, vi.fn())}</ChatProvider>
      </SlskProvider>,
    );
    await flush();
    fireEvent.click(screen.getByTitle('big', { exact: true }).closest('button') as HTMLElement);
    await flush();
    const pane = document.querySelector('.cv-chat-lines') as HTMLElement;
    const shown = () => [...pane.querySelectorAll<HTMLElement>('.cv-chat-line')];
    // The line at the pane's top edge, and how far into it the edge is.
    const topLine = () => {
      const l = shown().find((row) => parseFloat(row.style.top) <= pane.scrollTop && parseFloat(row.style.top) + ROW > pane.scrollTop);
      return l ? [l.querySelector('.cv-chat-text')?.textContent, pane.scrollTop - parseFloat(l.style.top)] : null;
    };
    expect(pane.scrollTop).toBe(pane.scrollHeight - VIEWPORT);
    expect(shown().length).toBeLessThan(60);
    expect(shown().at(-1)?.textContent).toContain('line 10000');

    for (let page = 1; page <= 3; page++) {
      pane.scrollTop = 2 * ROW + 10;
      fireEvent.scroll(pane);
      const before = topLine();
      expect(before?.[0]).toBe(`line ${10_000 - page * 200 + 3}`);
      await flush();
      expect(bridge.argsOf('chat_history_room').at(-1)).toEqual({ room: 'big', limit: 200, before: 10_000 - page * 200 + 1 });
      expect(document.querySelectorAll('.cv-chat-line').length).toBeGreaterThan(0);
      expect(topLine()).toEqual(before);
    }
    expect(shown().length).toBeLessThan(60);
  });
});
