import { useCallback, useLayoutEffect, useMemo, useState, type ReactNode } from 'react';
import { SOULSEEK_SITE } from '../../bridge/links';
import { openUrl } from '../../bridge/opener';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { TabList } from '../../components/TabList';
import { isActiveTransfer } from '../../components/transfers';
import { useChatSelect } from '../../stores/chat';
import { useLibrarySelect } from '../../stores/library';
import { connectionDown, useSlskActions, useSlskSelect } from '../../stores/slsk';
import { useStoreSelect } from '../../stores/store';
import { useToast } from '../../stores/toasts';
import { BrowseTab } from './BrowseTab';
import { DownloadsTab } from './DownloadsTab';
import { useSearchMemory, type SoulseekTab } from './searchMemory';
import { SearchTab } from './SearchTab';
import { UploadsTab } from './UploadsTab';
import { UserMenu } from './UserMenu';
import { SoulseekContext, type SoulseekActions, type WatchRequest } from './viewContext';
import { WishlistDialog } from './WishlistDialog';
import { WishlistTab } from './WishlistTab';

type Tab = SoulseekTab;

const TABS: { key: Tab; label: string }[] = [
  { key: 'search', label: 'Search' },
  { key: 'downloads', label: 'Downloads' },
  { key: 'uploads', label: 'Uploads' },
  { key: 'browse', label: 'Browse users' },
  { key: 'wishlist', label: 'Wishlist' },
];

function StatusPill({ onConnect }: { onConnect: () => void }) {
  const status = useSlskSelect((s) => s.status);
  const down = connectionDown(status);
  if (status.running && !down) {
    if (status.logged_in) return <span className="cv-pill cv-pill-on">Connected as {status.username || 'unknown'}</span>;
    return <span className="cv-pill cv-pill-wait">Connecting…</span>;
  }
  // No daemon, or one whose connection waits to be told to connect again.
  return (
    <>
      <span className="cv-pill cv-pill-off" data-tip={down ? (status.state ?? undefined) : undefined}>
        {down ? 'Disconnected' : 'Offline'}
      </span>
      <button type="button" className="cv-btn cv-btn-primary cv-btn-small" onClick={onConnect}>
        Connect
      </button>
    </>
  );
}

/** The Search and Browse users tabs need a logged-in daemon; this says what stands in the way. */
function Gate({ onConnect }: { onConnect: () => void }) {
  const running = useSlskSelect((s) => s.status.running);
  const down = useSlskSelect((s) => connectionDown(s.status));
  const connectHint = useSlskSelect((s) => s.connectHint);
  const toast = useToast();
  if (!running) {
    return (
      <EmptyState
        icon={<Icon name="network" size={32} />}
        title="Soulseek is offline"
        subtitle={`Soulseek is a free peer-to-peer music network. Create an account at ${SOULSEEK_SITE}, enter it in Settings, and connect — the slskd daemon is fetched and managed automatically.`}
        actionLabel="Connect"
        onAction={onConnect}
      />
    );
  }
  if (down) {
    return (
      <EmptyState
        icon={<Icon name="network" size={32} />}
        title="Disconnected from the Soulseek server"
        subtitle={connectHint ?? undefined}
        actionLabel="Connect"
        onAction={onConnect}
      />
    );
  }
  return (
    <EmptyState
      icon={<Icon name="network" size={32} />}
      title="Still connecting"
      subtitle={connectHint ?? 'Waiting for the Soulseek server to accept the connection.'}
      actionLabel={`Open ${SOULSEEK_SITE}`}
      onAction={() => void openUrl(SOULSEEK_SITE).catch(() => toast(`Open ${SOULSEEK_SITE} in your browser`, 'info'))}
    />
  );
}

/** The title, the connection's pill, and what the connection or the settings hold back. */
function SoulseekHeader({ onConnect }: { onConnect: () => void }) {
  const status = useSlskSelect((s) => s.status);
  const connectHint = useSlskSelect((s) => s.connectHint);
  const config = useLibrarySelect((l) => l.config);
  return (
    <>
    <header className="cv-slsk-header">
      <div>
        <div className="cv-slsk-eyebrow">Soulseek</div>
        <h2 className="cv-slsk-title">Peer-to-peer music</h2>
      </div>
      <div className="cv-slsk-status">
        <StatusPill onConnect={onConnect} />
      </div>
    </header>
    {connectHint && <p className="cv-slsk-notice">{connectHint}</p>}
    {config?.soulseek.sharing_paused && status.logged_in && (
      <p className="cv-slsk-notice">Sharing is paused — your folders are hidden from the network. Resume in Settings → Privacy.</p>
    )}
    </>
  );
}

/** The five tabs, the running downloads and the entries watched counted on theirs. */
function SoulseekTabs({ active, onChange }: { active: Tab; onChange: (next: Tab) => void }) {
  const activeCount = useSlskSelect((s) => s.transfers.filter(isActiveTransfer).length);
  const watching = useSlskSelect((s) => s.wishlist.filter((w) => w.enabled).length);
  const badge = (key: Tab) => (key === 'downloads' ? activeCount : key === 'wishlist' ? watching : 0);
  return (
    <TabList
      className="cv-slsk-tabs"
      label="Soulseek"
      tabs={TABS.map((t) => {
        const n = badge(t.key);
        return {
          key: t.key,
          content: (
            <>
              <span className="cv-slsk-tab-label">{t.label}</span>
              {n > 0 && <span className="cv-badge">{n}</span>}
            </>
          ),
        };
      })}
      active={active}
      onChange={onChange}
      tabClass={(on) => `cv-slsk-tab${on ? ' cv-slsk-tab--on' : ''}`}
    />
  );
}

/** The Soulseek view: the connection, and the five tabs of searching, transfers and watching. */
export function SoulseekView({ query, navigate }: { query?: string; navigate: Navigate }) {
  const slsk = useSlskActions();
  const status = useSlskSelect((s) => s.status);
  const openPeer = useChatSelect((c) => c.openPeer);
  // The tab shown stays while the view is left, as the search does.
  const memory = useSearchMemory();
  const tab = useStoreSelect(memory, (m) => m.tab);
  const setTab = useCallback((next: Tab) => memory.set({ tab: next }), [memory]);
  const [browseTarget, setBrowseTarget] = useState<string | null>(null);
  const [menu, setMenu] = useState<{ username: string; x: number; y: number; returnTo: HTMLElement | null } | null>(null);
  const [watch, setWatch] = useState<{ request: WatchRequest } | null>(null);
  // A route query (the user menu's or the player's "Find on Soulseek") brings the Search tab
  // forward, before the kept tab is painted.
  useLayoutEffect(() => {
    if (query) setTab('search');
  }, [query, setTab]);

  const actions = useMemo<SoulseekActions>(
    () => ({
      openUserMenu: (username, x, y, returnTo) => setMenu({ username, x, y, returnTo }),
      chatWith: (username) => {
        void openPeer(username);
        navigate({ name: 'chat' });
      },
      openWatch: (request) => setWatch({ request }),
    }),
    [openPeer, navigate],
  );

  const show = (next: Tab) => {
    setTab(next);
    if (next !== 'browse') setBrowseTarget(null);
  };
  const connect = () => void slsk.setup();
  const gated = !status.running || !status.logged_in;

  let body: ReactNode = null;
  if ((tab === 'search' || tab === 'browse') && gated) body = <Gate onConnect={connect} />;
  else if (tab === 'downloads') body = <DownloadsTab />;
  else if (tab === 'uploads') body = <UploadsTab />;
  else if (tab === 'browse') body = <BrowseTab target={browseTarget} />;
  else if (tab === 'wishlist') body = <WishlistTab />;

  const searchShown = tab === 'search' && !gated;
  return (
    <SoulseekContext.Provider value={actions}>
      <div className="cv-view cv-slsk">
        <SoulseekHeader onConnect={connect} />
        <SoulseekTabs active={tab} onChange={show} />
        {/* The Search tab stays in the page while others show, so its results outlive a tab change. */}
        <div role="tabpanel" aria-label="Search" hidden={!searchShown}>
          <SearchTab query={query} shown={searchShown} />
        </div>
        {body && (
          <div role="tabpanel" aria-label={TABS.find((t) => t.key === tab)?.label}>
            {body}
          </div>
        )}
        {menu && (
          <UserMenu
            username={menu.username}
            x={menu.x}
            y={menu.y}
            onClose={() => {
              // The focus goes back to the name the menu came from, while that is still shown.
              if (menu.returnTo?.isConnected) menu.returnTo.focus({ preventScroll: true });
              setMenu(null);
            }}
            onChat={() => actions.chatWith(menu.username)}
            onBrowse={() => {
              setTab('browse');
              setBrowseTarget(menu.username);
            }}
            onFind={() => {
              show('search');
              navigate({ name: 'soulseek', query: menu.username });
            }}
          />
        )}
        {watch && <WishlistDialog request={watch.request} onClose={() => setWatch(null)} />}
      </div>
    </SoulseekContext.Provider>
  );
}
