// The chat store's commands on rooms and lines: joining and leaving, what is said in a thread,
// and the rooms' settings. Each reads and changes the store through `get` and `set`.
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { ChatStore } from './chat';
import type { ShowToast } from './toasts';

export interface ChatParts {
  toast: ShowToast;
  get(): ChatStore;
  set(patch: Partial<ChatStore>): void;
  refreshRooms(): Promise<void>;
  openRoom(room: string): Promise<void>;
  closeThread(): void;
}

type RoomActions = Pick<ChatStore, 'joinRoom' | 'leaveRoom' | 'setAutoShare' | 'setAutoJoinRooms' | 'notePartyJoin'>;

export function roomActions({ toast, get, set, refreshRooms, openRoom, closeThread }: ChatParts): RoomActions {
  return {
    async joinRoom(name) {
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
    async leaveRoom(name) {
      try {
        await call('slsk_leave_room', { name });
      } catch (e) {
        toast(errorText(e), 'error');
        return;
      }
      toast(`Left ${name}`, 'info');
      if (get().activeRoom === name) closeThread();
      await refreshRooms();
    },
    async setAutoShare(enabled) {
      const { activeRoom: name, autoShare: before } = get();
      if (!name) return;
      set({ autoShare: enabled });
      try {
        await call('set_room_auto_share', { room: name, enabled });
        toast(enabled ? `Auto-sharing now playing in ${name}` : `Auto-share off for ${name}`, 'info');
      } catch (e) {
        toast(errorText(e), 'error');
        set({ autoShare: before });
      }
    },
    async setAutoJoinRooms(rooms) {
      set({ autoJoinRooms: rooms });
      try {
        await call('set_auto_join_rooms', { rooms });
      } catch (e) {
        toast(errorText(e), 'error');
      }
      await refreshRooms();
    },
    notePartyJoin(name, partyId) {
      const known = get().joinedParties;
      if (partyId !== null) {
        if (known[name] !== partyId) set({ joinedParties: { ...known, [name]: partyId } });
      } else if (name in known) {
        const rest = { ...known };
        delete rest[name];
        set({ joinedParties: rest });
      }
    },
  };
}

type LineActions = Pick<ChatStore, 'sendRoomMessage' | 'sendPm' | 'shareNowPlaying'>;

/** What the user says in the open room or conversation. */
export function lineActions({ toast, get }: Pick<ChatParts, 'toast' | 'get'>): LineActions {
  return {
    async sendRoomMessage(text) {
      const line = text.trim();
      const room = get().activeRoom;
      if (!room || line === '') return;
      await call('slsk_send_room_message', { name: room, text: line }).catch((e) => toast(errorText(e), 'error'));
    },
    async sendPm(text) {
      const line = text.trim();
      const peer = get().activePeer;
      if (!peer || line === '') return;
      await call('slsk_send_pm', { username: peer, text: line }).catch((e) => toast(errorText(e), 'error'));
    },
    async shareNowPlaying() {
      const room = get().activeRoom;
      if (!room) return;
      await call('slsk_share_now_playing', { room }).catch((e) => toast(errorText(e), 'error'));
    },
  };
}
