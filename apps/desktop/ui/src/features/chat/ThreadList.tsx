import { useState } from 'react';
import { Icon } from '../../components/icons';
import { useChatSelect } from '../../stores/chat';
import { directoryEntries, directoryTip } from './lines';

export function PartyDot({ title }: { title: string }) {
  return <span className="cv-chat-partydot" title={title} role="img" aria-label={title} />;
}

/** Joined rooms, the public directory and private conversations. */
export function ThreadList({ liveParties, onJoin }: { liveParties: ReadonlySet<string>; onJoin: (room: string) => void }) {
  const availableRooms = useChatSelect((c) => c.availableRooms);
  const joinedRooms = useChatSelect((c) => c.joinedRooms);
  const autoJoinRooms = useChatSelect((c) => c.autoJoinRooms);
  const setAutoJoinRooms = useChatSelect((c) => c.setAutoJoinRooms);
  const activeRoom = useChatSelect((c) => c.activeRoom);
  const openRoom = useChatSelect((c) => c.openRoom);
  const leaveRoom = useChatSelect((c) => c.leaveRoom);
  const peers = useChatSelect((c) => c.peers);
  const activePeer = useChatSelect((c) => c.activePeer);
  const openPeer = useChatSelect((c) => c.openPeer);
  const [unfolded, setUnfolded] = useState(false);
  const offered = unfolded ? directoryEntries(availableRooms, joinedRooms) : [];

  const toggleAutoJoin = (room: string) => {
    const on = autoJoinRooms.includes(room);
    void setAutoJoinRooms(on ? autoJoinRooms.filter((r) => r !== room) : [...autoJoinRooms, room]);
  };

  return (
    <nav className="cv-chat-threads" aria-label="Conversations">
      <div className="cv-chat-label">Rooms</div>
      {joinedRooms.length === 0 && <div className="cv-chat-hint">Join a room from the directory below.</div>}
      {joinedRooms.map((room) => {
        const starred = autoJoinRooms.includes(room);
        return (
          <div key={room} className={activeRoom === room ? 'cv-chat-thread cv-chat-thread--open' : 'cv-chat-thread'}>
            <button type="button" className="cv-chat-thread-main" title={room} onClick={() => void openRoom(room)}>
              <span className="cv-chat-thread-name cv-ellipsis"># {room}</span>
              {liveParties.has(room) && <PartyDot title="A listening party is live in this room" />}
            </button>
            <button
              type="button"
              className={starred ? 'cv-chat-star cv-chat-star--on' : 'cv-chat-star'}
              aria-label={starred ? `Stop auto-joining ${room}` : `Auto-join ${room} on connect`}
              title={starred ? 'Auto-joins on connect' : 'Auto-join on connect'}
              onClick={() => toggleAutoJoin(room)}
            >
              ★
            </button>
            <button type="button" className="cv-icon-btn cv-chat-leave" aria-label={`Leave ${room}`} onClick={() => void leaveRoom(room)}>
              <Icon name="close" size={12} />
            </button>
          </div>
        );
      })}

      <button type="button" className="cv-chat-dirtoggle" aria-expanded={unfolded} onClick={() => setUnfolded((u) => !u)}>
        <Icon name="plus" size={12} />
        Public rooms ({availableRooms.length})
      </button>
      {unfolded && (
        <div className="cv-chat-directory" role="list" aria-label="Public rooms">
          {availableRooms.length === 0 && <div className="cv-chat-hint">Directory is empty right now.</div>}
          {offered.map((room) => (
            <button key={room.name} type="button" role="listitem" className="cv-chat-dirroom" title={directoryTip(room)} onClick={() => onJoin(room.name)}>
              <span className="cv-chat-thread-name cv-ellipsis"># {room.name}</span>
              {liveParties.has(room.name) && <PartyDot title="A listening party is live in this room" />}
              <span className="cv-chat-dircount">{room.user_count}</span>
            </button>
          ))}
        </div>
      )}

      <div className="cv-chat-label cv-chat-label--gap">Messages</div>
      {peers.length === 0 && <div className="cv-chat-hint">Private conversations appear here.</div>}
      {peers.map((peer) => (
        <div key={peer} className={activePeer === peer ? 'cv-chat-thread cv-chat-thread--open' : 'cv-chat-thread'}>
          <button type="button" className="cv-chat-thread-main" title={peer} onClick={() => void openPeer(peer)}>
            <span className="cv-chat-thread-name cv-ellipsis">@ {peer}</span>
          </button>
        </div>
      ))}
    </nav>
  );
}
