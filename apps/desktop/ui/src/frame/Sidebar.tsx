import { useEffect, useRef, useState } from 'react';
import logo from '../assets/logo.svg';
import { call } from '../bridge/commands';
import { Icon } from '../components/icons';
import { isActiveTransfer } from '../components/transfers';
import { useAnswer } from '../components/useAnswer';
import type { Navigate, Route, RouteName } from '../components/routes';
import { useChatSelect } from '../stores/chat';
import { useLibrarySelect } from '../stores/library';
import { useSlskSelect } from '../stores/slsk';

const NAV: { key: RouteName; label: string }[] = [
  { key: 'home', label: 'Home' },
  { key: 'albums', label: 'Albums' },
  { key: 'artists', label: 'Artists' },
  { key: 'songs', label: 'Songs' },
  { key: 'browse', label: 'Browse' },
  { key: 'folders', label: 'Folders' },
  { key: 'downloads', label: 'Downloads' },
  { key: 'health', label: 'Library health' },
  { key: 'duplicates', label: 'Duplicates' },
];

export const unreadBadge = (n: number) => (n > 99 ? '99+' : String(n));

function NavItem({ label, active, badge, onClick }: { label: string; active: boolean; badge?: string; onClick: () => void }) {
  return (
    <button type="button" className={active ? 'cv-nav-item cv-nav-active' : 'cv-nav-item'} onClick={onClick}>
      <span className="cv-nav-label">{label}</span>
      {badge && <span className="cv-badge">{badge}</span>}
    </button>
  );
}

/** The playlists, each a way into its view, and the field that names a new one. */
function PlaylistNav({ route, navigate }: { route: Route; navigate: Navigate }) {
  const createPlaylist = useLibrarySelect((l) => l.createPlaylist);
  const playlists = useLibrarySelect((l) => l.playlists);
  const [naming, setNaming] = useState(false);
  const [name, setName] = useState('');
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    if (naming) field.current?.focus();
  }, [naming]);

  const create = async () => {
    const trimmed = name.trim();
    if (trimmed === '') return;
    const id = await createPlaylist(trimmed);
    if (id === null) return;
    setName('');
    setNaming(false);
    navigate({ name: 'playlist', playlistId: id });
  };

  return (
    <>
    <div className="cv-sidebar-section">
      <span>Playlists</span>
      <button
        type="button"
        className="cv-icon-btn"
        aria-label="New playlist"
        onClick={() => setNaming((open) => !open)}
      >
        <Icon name="plus" size={14} />
      </button>
    </div>
    {naming && (
      <input
        ref={field}
        className="cv-input cv-sidebar-field"
        placeholder="Playlist name"
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            void create();
          } else if (e.key === 'Escape') {
            e.preventDefault();
            setNaming(false);
          }
        }}
      />
    )}
    {playlists.map((p) => (
      <button
        key={p.id}
        type="button"
        className={
          route.name === 'playlist' && route.playlistId === p.id ? 'cv-nav-item cv-nav-active' : 'cv-nav-item'
        }
        onClick={() => navigate({ name: 'playlist', playlistId: p.id })}
      >
        <span className="cv-nav-label cv-ellipsis" title={p.name}>
          {p.name}
        </span>
        <span className="cv-nav-count">{p.track_count}</span>
      </button>
    ))}
    {playlists.length === 0 && !naming && <div className="cv-sidebar-hint">No playlists yet</div>}
    </>
  );
}

export function Sidebar({ route, navigate }: { route: Route; navigate: Navigate }) {
  const unread = useChatSelect((c) => c.unread);
  const [version, setVersion] = useState<string | null>(null);

  useAnswer('get_app_version', () => call('get_app_version'), setVersion);

  const activeDownloads = useSlskSelect((s) => s.transfers.filter(isActiveTransfer).length);

  const go = (key: RouteName) => navigate({ name: key } as Route);

  return (
    <aside className="cv-sidebar">
      <button type="button" className="cv-sidebar-logo" data-tip="Corvane — go to Home" onClick={() => go('home')}>
        <img src={logo} alt="Corvane" width={28} height={28} />
        <span className="cv-sidebar-name">Corvane</span>
      </button>
      <nav className="cv-sidebar-scroll" aria-label="Library">
        {NAV.map((item) => (
          <NavItem
            key={item.key}
            label={item.label}
            active={route.name === item.key}
            badge={item.key === 'downloads' && activeDownloads > 0 ? String(activeDownloads) : undefined}
            onClick={() => go(item.key)}
          />
        ))}

        <PlaylistNav route={route} navigate={navigate} />
      </nav>
      <div className="cv-sidebar-foot">
        <NavItem label="Settings" active={route.name === 'settings'} onClick={() => go('settings')} />
        <NavItem label="Soulseek" active={route.name === 'soulseek'} onClick={() => go('soulseek')} />
        <NavItem
          label="Chat"
          active={route.name === 'chat'}
          badge={unread > 0 ? unreadBadge(unread) : undefined}
          onClick={() => go('chat')}
        />
        <div className="cv-version" data-tip="Corvane version (bumped on every build)">
          v{version ?? '—'}
        </div>
      </div>
    </aside>
  );
}
