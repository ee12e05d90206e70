import { useCallback, useEffect, useMemo, useState } from 'react';
import { call } from '../../bridge/commands';
import type { ChatMessage } from '../../bridge/records.gen';
import { useEvent } from '../../bridge/useEvent';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { useAnswer } from '../../components/useAnswer';
import { isOwnLine, useChatSelect } from '../../stores/chat';
import { useLibrarySelect } from '../../stores/library';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { ThreadList } from './ThreadList';
import { ThreadPane } from './ThreadPane';
import { UsersColumn } from './UsersColumn';

export const PARTIES_POLL_MS = 10_000;

/** The rooms with a live party, polled while the view is up and the user logged in. */
function useLiveParties(loggedIn: boolean): ReadonlySet<string> {
  const [rooms, setRooms] = useState<ReadonlySet<string>>(() => new Set());
  useAnswer(loggedIn ? 'parties_active' : null, () => call('parties_active'), (list) => setRooms(new Set(list)), {
    onError: () => setRooms(new Set()),
    every: PARTIES_POLL_MS,
  });
  // A party started or ended here shows at once, not at the next poll.
  useEvent('party://update', (update) => {
    if (!update.room) return;
    setRooms((known) => {
      if (known.has(update.room) === (update.state !== null)) return known;
      const next = new Set(known);
      if (update.state) next.add(update.room);
      else next.delete(update.room);
      return next;
    });
  });
  return rooms;
}

/** The chat route: rooms and conversations, the open thread, and the room's party and users. */
export function ChatView({ navigate }: { navigate: Navigate }) {
  const activeRoom = useChatSelect((c) => c.activeRoom);
  const activePeer = useChatSelect((c) => c.activePeer);
  const joinedRooms = useChatSelect((c) => c.joinedRooms);
  const slsk = useSlskActions();
  const config = useLibrarySelect((l) => l.config);
  const status = useSlskSelect((s) => s.status);
  const online = status.running && status.logged_in;
  const setChatVisible = useChatSelect((c) => c.setChatVisible);
  const markRead = useChatSelect((c) => c.markRead);
  const refreshRooms = useChatSelect((c) => c.refreshRooms);
  const refreshPeers = useChatSelect((c) => c.refreshPeers);
  const liveParties = useLiveParties(status.logged_in);
  const joinRoom = useChatSelect((c) => c.joinRoom);
  // The room joined from here: its composer takes the focus once the room is open, so the focus
  // is not left on the page's body where the directory entry was.
  const [joining, setJoining] = useState<string | null>(null);
  const join = useCallback(
    (name: string) => {
      setJoining(name);
      void joinRoom(name);
    },
    [joinRoom],
  );
  const composerFocused = useCallback(() => setJoining(null), []);

  useEffect(() => {
    setChatVisible(true);
    markRead();
    return () => setChatVisible(false);
  }, [setChatVisible, markRead]);

  useEffect(() => {
    markRead();
  }, [activeRoom, activePeer, markRead]);

  useEffect(() => {
    if (!status.logged_in) return;
    void refreshRooms();
    void refreshPeers();
  }, [status.logged_in, refreshRooms, refreshPeers]);

  const ownName = status.username || null;
  const configuredName = config?.soulseek.username ?? null;
  const isOwn = useCallback((m: ChatMessage) => isOwnLine(m, [configuredName, ownName]), [configuredName, ownName]);
  const room = activeRoom;
  const partyLive = useMemo(() => !!room && liveParties.has(room), [room, liveParties]);
  const inRoom = !!room && joinedRooms.includes(room);

  if (!online) {
    return (
      <div className="cv-chat cv-chat--offline">
        <EmptyState
          icon={<Icon name="music" size={44} />}
          title="Chat is offline"
          subtitle="Connect to Soulseek (Settings or the Soulseek tab) to join rooms and talk with other users."
          actionLabel="Connect"
          onAction={() => void slsk.setup()}
        />
      </div>
    );
  }

  return (
    <div className="cv-chat">
      <ThreadList liveParties={liveParties} onJoin={join} />
      <ThreadPane navigate={navigate} partyLive={partyLive} joined={inRoom} isOwn={isOwn} onJoin={join} focusComposer={!!room && joining === room} onComposerFocused={composerFocused} />
      {room && inRoom && <UsersColumn room={room} ownName={ownName} navigate={navigate} />}
    </div>
  );
}
