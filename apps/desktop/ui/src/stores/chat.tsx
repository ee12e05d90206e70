import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { ChatMessage, RoomInfo } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { useToast } from './toasts';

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

const ChatContext = createContext<ChatStore | null>(null);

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

/**
 * The lines of a longer history read that come before `list`: those ahead of the oldest stored
 * line listed. Null when that line is not in the read (nothing to line up with).
 */
export function olderLines(history: ChatMessage[], list: ChatMessage[]): ChatMessage[] | null {
  const anchor = list.find((m) => m.id !== 0);
  if (!anchor) return null;
  const at = history.findIndex((m) => m.id === anchor.id);
  return at < 0 ? null : history.slice(0, at);
}

export function ChatProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [joinedRooms, setJoinedRooms] = useState<string[]>([]);
  const [availableRooms, setAvailableRooms] = useState<RoomInfo[]>([]);
  const [peers, setPeers] = useState<string[]>([]);
  const [activeRoom, setActiveRoomState] = useState<string | null>(null);
  const [activePeer, setActivePeerState] = useState<string | null>(null);
  const [messages, setMessagesState] = useState<ChatMessage[]>([]);
  const [users, setUsers] = useState<string[]>([]);
  const [autoShare, setAutoShareState] = useState(false);
  const [autoJoinRooms, setAutoJoinState] = useState<string[]>([]);
  const [unread, setUnread] = useState(0);
  const [hasOlder, setHasOlderState] = useState(false);
  const [joinedParties, setJoinedParties] = useState<Record<string, string>>({});
  // Event handlers and late answers read these, not the render's copies.
  const room = useRef<string | null>(null);
  const peer = useRef<string | null>(null);
  const visible = useRef(false);
  const autoShareRef = useRef(false);
  const messagesRef = useRef<ChatMessage[]>([]);
  const hasOlderRef = useRef(false);
  const loadingOlder = useRef(false);
  // Once the user has paged back, live lines no longer push the oldest ones out: the lines
  // being read would slide away under the reader.
  const pagedBack = useRef(false);
  const setMessages = useCallback((list: ChatMessage[]) => {
    messagesRef.current = list;
    setMessagesState(list);
  }, []);
  const setHasOlder = useCallback((more: boolean) => {
    hasOlderRef.current = more;
    setHasOlderState(more);
  }, []);

  const setThread = useCallback(
    (r: string | null, p: string | null) => {
      room.current = r;
      peer.current = p;
      pagedBack.current = false;
      loadingOlder.current = false;
      setActiveRoomState(r);
      setActivePeerState(p);
      setHasOlder(false);
    },
    [setHasOlder],
  );
  const stillOpen = useCallback((r: string | null, p: string | null) => room.current === r && peer.current === p, []);

  useEffect(() => {
    call('get_config').then(
      (config) => setAutoJoinState(config?.soulseek?.auto_join_rooms ?? []),
      () => undefined,
    );
  }, []);

  const refreshRooms = useCallback(async () => {
    try {
      setJoinedRooms(namesOf(await call('slsk_rooms_joined'), 'name'));
    } catch {
      // Background load.
    }
    try {
      const available = await call('slsk_rooms_available');
      setAvailableRooms(Array.isArray(available) ? available : []);
    } catch {
      // Background load.
    }
  }, []);

  const refreshPeers = useCallback(async () => {
    try {
      const fresh = namesOf(await call('chat_private_peers'), 'name');
      setPeers((known) => [...new Set([...fresh, ...known])]);
    } catch {
      // Background load.
    }
  }, []);

  const loadUsers = useCallback(async (name: string) => {
    try {
      const list = namesOf(await call('slsk_room_users', { name }), 'username');
      if (room.current === name) setUsers(list);
    } catch {
      if (room.current === name) setUsers([]);
    }
  }, []);

  useEffect(() => {
    if (!activeRoom) return;
    const poll = setInterval(() => void loadUsers(activeRoom), ROOM_USERS_POLL_MS);
    return () => clearInterval(poll);
  }, [activeRoom, loadUsers]);

  const showHistory = useCallback(
    (history: ChatMessage[] | null) => {
      const list = history ?? [];
      setMessages(list);
      setHasOlder(list.length >= HISTORY_LIMIT);
    },
    [setMessages, setHasOlder],
  );

  const openRoom = useCallback(
    async (name: string) => {
      setThread(name, null);
      setMessages([]);
      try {
        const history = await call('chat_history_room', { room: name, limit: HISTORY_LIMIT });
        if (!stillOpen(name, null)) return;
        showHistory(history);
        const shared = await call('get_room_auto_share', { room: name });
        if (stillOpen(name, null)) {
          autoShareRef.current = shared === true;
          setAutoShareState(shared === true);
        }
      } catch (e) {
        toast(errorText(e), 'error');
      }
      await loadUsers(name);
    },
    [toast, loadUsers, setThread, setMessages, stillOpen, showHistory],
  );

  const openPeer = useCallback(
    async (name: string) => {
      setThread(null, name);
      setMessages([]);
      setUsers([]);
      try {
        const history = await call('chat_history_private', { peer: name, limit: HISTORY_LIMIT });
        if (stillOpen(null, name)) showHistory(history);
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [toast, setThread, setMessages, stillOpen, showHistory],
  );

  const closeThread = useCallback(() => {
    setThread(null, null);
    setMessages([]);
    setUsers([]);
  }, [setThread, setMessages]);

  const loadOlder = useCallback(async () => {
    const r = room.current;
    const p = peer.current;
    if ((!r && !p) || loadingOlder.current || !hasOlderRef.current) return;
    loadingOlder.current = true;
    // The history is read newest first up to `limit`; asking for a page more than the stored
    // lines listed reaches one page further back.
    const limit = messagesRef.current.filter((m) => m.id !== 0).length + HISTORY_LIMIT;
    try {
      const history = r ? await call('chat_history_room', { room: r, limit }) : await call('chat_history_private', { peer: p as string, limit });
      if (!stillOpen(r, p)) return;
      const older = olderLines(history ?? [], messagesRef.current);
      if (older && older.length > 0) {
        pagedBack.current = true;
        setMessages([...older, ...messagesRef.current]);
      }
      setHasOlder(!!older && older.length > 0 && (history?.length ?? 0) >= limit);
    } catch (e) {
      if (stillOpen(r, p)) toast(errorText(e), 'error');
    } finally {
      if (stillOpen(r, p)) loadingOlder.current = false;
    }
  }, [toast, setHasOlder, setMessages, stillOpen]);

  useEvent<ChatMessage>('chat://message', (message) => {
    const open = inThread(message, room.current, peer.current);
    if (open) {
      // The same stored line again (history and event crossing) is not a new line.
      if (message.id !== 0 && messagesRef.current.some((m) => m.id === message.id)) return;
      setMessages(appendMessage(messagesRef.current, message, pagedBack.current ? Infinity : MAX_MESSAGES));
    }
    if (message.peer) void refreshPeers();
    if (!(visible.current && open)) setUnread((n) => n + 1);
  });
  useEvent('chat://rooms', () => void refreshRooms());

  const value = useMemo<ChatStore>(
    () => ({
      joinedRooms,
      availableRooms,
      peers,
      activeRoom,
      activePeer,
      messages,
      users,
      autoShare,
      autoJoinRooms,
      unread,
      hasOlder,
      joinedParties,
      refreshRooms,
      refreshPeers,
      openRoom,
      openPeer,
      closeThread,
      loadOlder,
      joinRoom: async (name) => {
        try {
          await call('slsk_join_room', { name });
        } catch (e) {
          toast(errorText(e), 'error');
          return;
        }
        toast(`Joined ${name}`, 'success');
        await refreshRooms();
        await openRoom(name);
      },
      leaveRoom: async (name) => {
        try {
          await call('slsk_leave_room', { name });
        } catch (e) {
          toast(errorText(e), 'error');
          return;
        }
        toast(`Left ${name}`, 'info');
        if (room.current === name) closeThread();
        await refreshRooms();
      },
      sendRoomMessage: async (text) => {
        const line = text.trim();
        if (!room.current || line === '') return;
        await call('slsk_send_room_message', { name: room.current, text: line }).catch((e) => toast(errorText(e), 'error'));
      },
      sendPm: async (text) => {
        const line = text.trim();
        if (!peer.current || line === '') return;
        await call('slsk_send_pm', { username: peer.current, text: line }).catch((e) => toast(errorText(e), 'error'));
      },
      shareNowPlaying: async () => {
        if (!room.current) return;
        await call('slsk_share_now_playing', { room: room.current }).catch((e) => toast(errorText(e), 'error'));
      },
      setAutoShare: async (enabled) => {
        const name = room.current;
        if (!name) return;
        const before = autoShareRef.current;
        autoShareRef.current = enabled;
        setAutoShareState(enabled);
        try {
          await call('set_room_auto_share', { room: name, enabled });
          toast(enabled ? `Auto-sharing now playing in ${name}` : `Auto-share off for ${name}`, 'info');
        } catch (e) {
          toast(errorText(e), 'error');
          autoShareRef.current = before;
          setAutoShareState(before);
        }
      },
      setAutoJoinRooms: async (rooms) => {
        setAutoJoinState(rooms);
        try {
          await call('set_auto_join_rooms', { rooms });
        } catch (e) {
          toast(errorText(e), 'error');
        }
        await refreshRooms();
      },
      setChatVisible: (on) => {
        visible.current = on;
      },
      markRead: () => setUnread(0),
      notePartyJoin: (name, partyId) =>
        setJoinedParties((known) => {
          if (partyId !== null) return known[name] === partyId ? known : { ...known, [name]: partyId };
          if (!(name in known)) return known;
          const rest = { ...known };
          delete rest[name];
          return rest;
        }),
    }),
    [joinedRooms, availableRooms, peers, activeRoom, activePeer, messages, users, autoShare, autoJoinRooms, unread, hasOlder, joinedParties, refreshRooms, refreshPeers, openRoom, openPeer, closeThread, loadOlder, toast],
  );

  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}

export function useChat(): ChatStore {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChat must be used within ChatProvider');
  return value;
}
