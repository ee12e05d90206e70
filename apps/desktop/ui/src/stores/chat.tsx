import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { ChatMessage } from '../bridge/records';
import { useEvent } from '../bridge/useEvent';
import { useToast } from './toasts';

export const MAX_MESSAGES = 300;
const HISTORY_LIMIT = 200;
const ROOM_USERS_POLL_MS = 30_000;

export interface ChatStore {
  joinedRooms: string[];
  availableRooms: unknown[];
  peers: string[];
  activeRoom: string | null;
  activePeer: string | null;
  messages: ChatMessage[];
  users: string[];
  autoShare: boolean;
  autoJoinRooms: string[];
  unread: number;
  refreshRooms(): Promise<void>;
  refreshPeers(): Promise<void>;
  openRoom(room: string): Promise<void>;
  openPeer(peer: string): Promise<void>;
  closeThread(): void;
  joinRoom(room: string): Promise<void>;
  leaveRoom(room: string): Promise<void>;
  sendRoomMessage(text: string): Promise<void>;
  sendPm(text: string): Promise<void>;
  shareNowPlaying(): Promise<void>;
  setAutoShare(enabled: boolean): Promise<void>;
  setAutoJoinRooms(rooms: string[]): Promise<void>;
  setChatVisible(visible: boolean): void;
  markRead(): void;
}

const ChatContext = createContext<ChatStore | null>(null);

/** Entries the daemon gives as plain names or as objects with a name field. */
export function namesOf(entries: unknown, field: string): string[] {
  if (!Array.isArray(entries)) return [];
  return entries
    .map((e) => (typeof e === 'string' ? e : typeof e === 'object' && e !== null && typeof (e as Record<string, unknown>)[field] === 'string' ? ((e as Record<string, unknown>)[field] as string) : '?'))
    .filter((name) => name !== '');
}

/** The list after a live message: repeats of a stored id are dropped, the newest 300 kept. */
export function appendMessage(list: ChatMessage[], message: ChatMessage): ChatMessage[] {
  if (message.id !== 0 && list.some((m) => m.id === message.id)) return list;
  return [...list, message].slice(-MAX_MESSAGES);
}

export function ChatProvider({ children }: { children: ReactNode }) {
  const toast = useToast();
  const [joinedRooms, setJoinedRooms] = useState<string[]>([]);
  const [availableRooms, setAvailableRooms] = useState<unknown[]>([]);
  const [peers, setPeers] = useState<string[]>([]);
  const [activeRoom, setActiveRoomState] = useState<string | null>(null);
  const [activePeer, setActivePeerState] = useState<string | null>(null);
  const [messages, setMessagesState] = useState<ChatMessage[]>([]);
  const [users, setUsers] = useState<string[]>([]);
  const [autoShare, setAutoShareState] = useState(false);
  const [autoJoinRooms, setAutoJoinState] = useState<string[]>([]);
  const [unread, setUnread] = useState(0);
  // Event handlers and late answers read these, not the render's copies.
  const room = useRef<string | null>(null);
  const peer = useRef<string | null>(null);
  const visible = useRef(false);
  const autoShareRef = useRef(false);
  const messagesRef = useRef<ChatMessage[]>([]);
  const setMessages = (list: ChatMessage[]) => {
    messagesRef.current = list;
    setMessagesState(list);
  };

  const setThread = (r: string | null, p: string | null) => {
    room.current = r;
    peer.current = p;
    setActiveRoomState(r);
    setActivePeerState(p);
  };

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

  const openRoom = useCallback(
    async (name: string) => {
      setThread(name, null);
      setMessages([]);
      try {
        const history = await call('chat_history_room', { room: name, limit: HISTORY_LIMIT });
        if (room.current === name) setMessages(history ?? []);
        const shared = await call('get_room_auto_share', { room: name });
        if (room.current === name) {
          autoShareRef.current = shared === true;
          setAutoShareState(shared === true);
        }
      } catch (e) {
        toast(errorText(e), 'error');
      }
      await loadUsers(name);
    },
    [toast, loadUsers],
  );

  const openPeer = useCallback(
    async (name: string) => {
      setThread(null, name);
      setMessages([]);
      setUsers([]);
      try {
        const history = await call('chat_history_private', { peer: name, limit: HISTORY_LIMIT });
        if (peer.current === name) setMessages(history ?? []);
      } catch (e) {
        toast(errorText(e), 'error');
      }
    },
    [toast],
  );

  const closeThread = useCallback(() => {
    setThread(null, null);
    setMessages([]);
    setUsers([]);
  }, []);

  useEvent<ChatMessage>('chat://message', (message) => {
    const next = appendMessage(messagesRef.current, message);
    if (next === messagesRef.current) return;
    setMessages(next);
    if (message.peer) void refreshPeers();
    const open = (message.room != null && message.room === room.current) || (message.peer != null && message.peer === peer.current);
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
      refreshRooms,
      refreshPeers,
      openRoom,
      openPeer,
      closeThread,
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
    }),
    [joinedRooms, availableRooms, peers, activeRoom, activePeer, messages, users, autoShare, autoJoinRooms, unread, refreshRooms, refreshPeers, openRoom, openPeer, closeThread, toast],
  );

  return <ChatContext.Provider value={value}>{children}</ChatContext.Provider>;
}

export function useChat(): ChatStore {
  const value = useContext(ChatContext);
  if (!value) throw new Error('useChat must be used within ChatProvider');
  return value;
}
