import { createContext, useContext, useEffect, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { ChatMessage } from '../bridge/records.gen';
import type { RoomInfo } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { createStore, provided, useStoreSelect, useStoreState, type Store } from './store';
import { lineActions, roomActions } from './chatActions';
import { useToast, type ShowToast } from './toasts';

export const MAX_MESSAGES = 300;
export const HISTORY_LIMIT = 200;
const ROOM_USERS_POLL_MS = 30_000;

export interface ChatStore {
  joinedRooms: string[];
  availableRooms: RoomInfo[];
  peers: string[];
  activeRoom: string | null;
  activePeer: string | null;
  messages: ChatMessage[];
  users: string[];
  autoShare: boolean;
  autoJoinRooms: string[];
  unread: number;
  /** The open thread has stored lines older than the first one listed. */
  hasOlder: boolean;
  /** Rooms whose party the user joined, with that party's id. */
  joinedParties: Readonly<Record<string, string>>;
  refreshRooms(): Promise<void>;
  refreshPeers(): Promise<void>;
  openRoom(room: string): Promise<void>;
  openPeer(peer: string): Promise<void>;
  closeThread(): void;
  /** Puts the open thread's next older page of history in front of its lines. */
  loadOlder(): Promise<void>;
  joinRoom(room: string): Promise<void>;
  leaveRoom(room: string): Promise<void>;
  sendRoomMessage(text: string): Promise<void>;
  sendPm(text: string): Promise<void>;
  shareNowPlaying(): Promise<void>;
  setAutoShare(enabled: boolean): Promise<void>;
  setAutoJoinRooms(rooms: string[]): Promise<void>;
  setChatVisible(visible: boolean): void;
  markRead(): void;
  /** Records that the user joined the room's party `partyId`, or left it (null). */
  notePartyJoin(room: string, partyId: string | null): void;
}

const ChatContext = createContext<Store<ChatStore> | null>(null);

/** Entries the daemon gives as plain names or as objects with a name field. */
export function namesOf(entries: unknown, field: string): string[] {
  if (!Array.isArray(entries)) return [];
  return entries
    .map((e) => (typeof e === 'string' ? e : typeof e === 'object' && e !== null && typeof (e as Record<string, unknown>)[field] === 'string' ? ((e as Record<string, unknown>)[field] as string) : '?'))
    .filter((name) => name !== '');
}

/** The list after a live line: the newest `cap` kept. Repeats are the caller's to drop. */
export function appendMessage(list: ChatMessage[], message: ChatMessage, cap = MAX_MESSAGES): ChatMessage[] {
  const next = [...list, message];
  return next.length > cap ? next.slice(next.length - cap) : next;
}

/** Whether a line is said in the thread that is open. */
export function inThread(message: ChatMessage, room: string | null, peer: string | null): boolean {
  return (!!message.room && message.room === room) || (!!message.peer && message.peer === peer);
}

/** The own-line rule: "me" always, and each of the user's names that is known. */
export function isOwnLine(message: ChatMessage, names: readonly (string | null | undefined)[]): boolean {
  return message.username === 'me' || names.some((name) => !!name && name === message.username);
}

interface ChatModel {
  store: Store<ChatStore>;
  /** Reads the auto-join rooms and polls the open room's users; the returned function stops the poll. */
  start(): () => void;
  onMessage(message: ChatMessage): void;
  onRooms(): void;
}

/**
 * The open thread: a room or a conversation, its lines paged back through the history, and the
 * poll of the open room's users.
 */
function keepThreads(get: () => ChatStore, set: (patch: Partial<ChatStore>) => void, toast: ShowToast) {
  let loadingOlder = false;
  // Once the user has paged back, live lines no longer push the oldest ones out: the lines
  // being read would slide away under the reader.
  let pagedBack = false;
  let usersPoll: ReturnType<typeof setInterval> | undefined;
  const stillOpen = (r: string | null, p: string | null) => get().activeRoom === r && get().activePeer === p;

  const loadUsers = async (name: string) => {
    try {
      const list = namesOf(await call('slsk_room_users', { name }), 'username');
      if (get().activeRoom === name) set({ users: list });
    } catch {
      if (get().activeRoom === name) set({ users: [] });
    }
  };

  const pollUsers = (room: string | null) => {
    clearInterval(usersPoll);
    usersPoll = room === null ? undefined : setInterval(() => void loadUsers(room), ROOM_USERS_POLL_MS);
  };

  /** Opens a thread (or none), with the rest of `patch`; its paging starts over. */
  const setThread = (r: string | null, p: string | null, patch: Partial<ChatStore> = {}) => {
    pagedBack = false;
    loadingOlder = false;
    const room = get().activeRoom;
    set({ activeRoom: r, activePeer: p, hasOlder: false, ...patch });
    if (r !== room) pollUsers(r);
  };

  const showHistory = (history: ChatMessage[]) => {
    set({ messages: history, hasOlder: history.length >= HISTORY_LIMIT });
  };

  const openRoom = async (name: string) => {
    setThread(name, null, { messages: [] });
    try {
      const history = await call('chat_history_room', { room: name, limit: HISTORY_LIMIT });
      if (!stillOpen(name, null)) return;
      showHistory(history);
      const shared = await call('get_room_auto_share', { room: name });
      if (stillOpen(name, null)) set({ autoShare: shared === true });
    } catch (e) {
      toast(errorText(e), 'error');
    }
    await loadUsers(name);
  };

  const closeThread = () => setThread(null, null, { messages: [], users: [] });

  return {
    pollUsers,
    openRoom,
    closeThread,
    pagedBack: () => pagedBack,
    async openPeer(name: string) {
      setThread(null, name, { messages: [], users: [] });
      try {
        const history = await call('chat_history_private', { peer: name, limit: HISTORY_LIMIT });
        if (stillOpen(null, name)) showHistory(history);
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    async loadOlder() {
      const { activeRoom: r, activePeer: p, hasOlder, messages } = get();
      const oldest = messages.find((m) => m.id !== 0);
      if ((!r && !p) || loadingOlder || !hasOlder || !oldest) return;
      loadingOlder = true;
      // The page before the oldest stored line listed: the same cost however far back it is.
      const page = { limit: HISTORY_LIMIT, before: oldest.id };
      try {
        const older = (r ? await call('chat_history_room', { room: r, ...page }) : await call('chat_history_private', { peer: p as string, ...page }));
        if (!stillOpen(r, p)) return;
        const shown = get().messages;
        // Live lines pushed the cursor's line out meanwhile: the page no longer lines up, and
        // the next ask starts from the line now first.
        if (shown.find((m) => m.id !== 0)?.id !== oldest.id) return;
        if (older.length > 0) {
          pagedBack = true;
          set({ messages: [...older, ...shown] });
        }
        set({ hasOlder: older.length >= HISTORY_LIMIT });
      } catch (e) {
        if (stillOpen(r, p)) toast(errorText(e), 'error');
      } finally {
        if (stillOpen(r, p)) loadingOlder = false;
      }
    },
  };
}

function createChat(toast: ShowToast): ChatModel {
  // Set by the chat view while it is up; shown nowhere.
  let visible = false;
  const get = () => store.get();
  const set = (patch: Partial<ChatStore>) => store.set(patch);
  const { pollUsers, pagedBack, ...threads } = keepThreads(get, set, toast);
  const { openRoom, closeThread } = threads;

  const refreshRooms = async () => {
    try {
      set({ joinedRooms: namesOf(await call('slsk_rooms_joined'), 'name') });
    } catch {
      // Background load.
    }
    try {
      set({ availableRooms: await call('slsk_rooms_available') });
    } catch {
      // Background load.
    }
  };

  const refreshPeers = async () => {
    try {
      const fresh = namesOf(await call('chat_private_peers'), 'name');
      set({ peers: [...new Set([...fresh, ...get().peers])] });
    } catch {
      // Background load.
    }
  };

  const parts = { toast, get, set, refreshRooms, openRoom, closeThread };

  const store: Store<ChatStore> = createStore<ChatStore>({
    joinedRooms: [],
    availableRooms: [],
    peers: [],
    activeRoom: null,
    activePeer: null,
    messages: [],
    users: [],
    autoShare: false,
    autoJoinRooms: [],
    unread: 0,
    hasOlder: false,
    joinedParties: {},
    refreshRooms,
    refreshPeers,
    ...threads,
    ...roomActions(parts),
    ...lineActions(parts),
    setChatVisible(on) {
      visible = on;
    },
    markRead: () => set({ unread: 0 }),
  });

  return {
    store,
    start() {
      call('get_config').then(
        (config) => set({ autoJoinRooms: config.soulseek.auto_join_rooms }),
        () => undefined,
      );
      pollUsers(get().activeRoom);
      return () => pollUsers(null);
    },
    onMessage(message) {
      const { activeRoom, activePeer, messages } = get();
      const open = inThread(message, activeRoom, activePeer);
      if (open) {
        // The same stored line again (history and event crossing) is not a new line.
        if (message.id !== 0 && messages.some((m) => m.id === message.id)) return;
        set({ messages: appendMessage(messages, message, pagedBack() ? Infinity : MAX_MESSAGES) });
      }
      if (message.peer) void refreshPeers();
      if (!(visible && open)) set({ unread: get().unread + 1 });
    },
    onRooms: () => void refreshRooms(),
  };
}

export function ChatProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [chat] = useState(() => createChat(toast));
  useEffect(() => chat.start(), [chat]);
  useEvent('chat://message', chat.onMessage);
  useEvent('chat://rooms', chat.onRooms);
  return <ChatContext.Provider value={chat.store}>{children}</ChatContext.Provider>;
}

export function useChat(): ChatStore {
  return useStoreState(provided(useContext(ChatContext), 'useChat', 'ChatProvider'));
}

/**
 * One value read off the chat state; the reader re-renders only when that value changes (by
 * `Object.is`), so a view that shows the unread count stays still on a message it does not show.
 * `select` answers a field, or something made of primitives; a new object each call never settles.
 */
export function useChatSelect<T>(select: (chat: ChatStore) => T): T {
  const store = provided(useContext(ChatContext), 'useChatSelect', 'ChatProvider');
  return useStoreSelect(store, select);
}
