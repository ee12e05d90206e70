import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { useChatSelect } from '../../stores/chat';
import { sortUsers } from './lines';
import { PartyPanel } from './PartyPanel';

/** The open room's party and users. */
export function UsersColumn({ room, ownName, navigate }: { room: string; ownName: string | null; navigate: Navigate }) {
  const roomUsers = useChatSelect((c) => c.users);
  const openPeer = useChatSelect((c) => c.openPeer);
  const users = sortUsers(roomUsers, ownName);
  return (
    <aside className="cv-chat-users" aria-label="Room users">
      <PartyPanel room={room} ownName={ownName} />
      <div className="cv-chat-label">{formatCount(roomUsers.length, 'user')}</div>
      <ul className="cv-chat-userlist">
        {users.map((user, i) => (
          <li key={`${i}:${user}`} className="cv-chat-user">
            <span className="cv-chat-user-name cv-ellipsis" title={user}>
              {user}
            </span>
            {user === ownName && <span className="cv-chat-you">you</span>}
            <span className="cv-chat-user-tools">
              <button type="button" className="cv-icon-btn" aria-label={`Message ${user}`} title="Private message" onClick={() => void openPeer(user)}>
                <Icon name="chat" size={12} />
              </button>
              <button type="button" className="cv-icon-btn" aria-label={`Find ${user} on Soulseek`} title="Find on Soulseek" onClick={() => navigate({ name: 'soulseek', query: user })}>
                <Icon name="search" size={12} />
              </button>
            </span>
          </li>
        ))}
      </ul>
    </aside>
  );
}
