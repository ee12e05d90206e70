import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { focusLost, landFocus } from '../components/landFocus';
import { NAVIGATE_EVENT, type Navigate, type Route, type RouteName } from '../components/routes';
import { lazyView } from '../components/lazyView';
import { Tooltips } from '../components/Tooltips';
import { chatView } from '../features/chat/ChatRoutes';
import { downloadsView } from '../features/downloads/DownloadsRoutes';
import { libraryView } from '../features/library/LibraryRoutes';
import { maintenanceView } from '../features/maintenance/MaintenanceRoutes';
import { PlayerBar } from '../features/player/PlayerBar';
import { QueuePanel } from '../features/player/QueuePanel';
import { playlistView } from '../features/playlists/PlaylistRoutes';
import { QuickSearch } from '../features/search/QuickSearch';
import { searchView } from '../features/search/SearchRoutes';
import { soulseekView } from '../features/soulseek/SoulseekRoutes';
import { usePlayerSelect } from '../stores/player';
import { keyAction } from './keys';
import { Sidebar } from './Sidebar';
import { ViewSlot } from './slots';
import { TopBar } from './TopBar';
import './Shell.css';

const SettingsView = lazyView(() => import('../features/settings/SettingsView').then((m) => m.SettingsView));

function RouteView({ route, navigate }: { route: Route; navigate: Navigate }) {
  if (route.name === 'settings') return <SettingsView />;
  return (
    libraryView(route, navigate) ??
    searchView(route, navigate) ??
    soulseekView(route, navigate) ??
    chatView(route, navigate) ??
    playlistView(route, navigate) ??
    maintenanceView(route) ??
    downloadsView(route) ?? <ViewSlot route={route} />
  );
}

export function Shell() {
  const toggle = usePlayerSelect((p) => p.toggle);
  const next = usePlayerSelect((p) => p.next);
  const previous = usePlayerSelect((p) => p.previous);
  const [route, setRoute] = useState<Route>({ name: 'home' });
  const [queueOpen, setQueueOpen] = useState(false);
  const [searchOpen, setSearchOpen] = useState(false);
  const pane = useRef<HTMLDivElement>(null);
  const routeRef = useRef<Route>(route);
  const scrollMemory = useRef(new Map<RouteName, number>());
  // Whether the next view takes the focus: a shortcut opened it, or the focus was in the old
  // view (which goes), in a modal dialog that opens the view as it closes, or nowhere, and
  // would be left on the page's body.
  const landInView = useRef(false);

  const navigate = useCallback<Navigate>((next) => {
    if (pane.current) scrollMemory.current.set(routeRef.current.name, pane.current.scrollTop);
    const at = document.activeElement;
    if (focusLost() || pane.current?.contains(at) || at?.closest('[aria-modal="true"]')) landInView.current = true;
    routeRef.current = next;
    setRoute(next);
  }, []);

  // Runs once the new view is in place: restore its route name's offset, and put the focus in
  // the view when it is to take it.
  useLayoutEffect(() => {
    if (pane.current) pane.current.scrollTop = scrollMemory.current.get(route.name) ?? 0;
    if (landInView.current) landFocus(pane.current);
    landInView.current = false;
  }, [route]);

  useEffect(() => {
    const onNavigate = (e: Event) => {
      const detail = (e as CustomEvent<Route | null | undefined>).detail;
      if (detail) navigate(detail);
    };
    window.addEventListener(NAVIGATE_EVENT, onNavigate);
    return () => window.removeEventListener(NAVIGATE_EVENT, onNavigate);
  }, [navigate]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const action = keyAction(e);
      if (!action) return;
      e.preventDefault();
      if (action === 'soulseek') {
        landInView.current = true;
        navigate({ name: 'soulseek' });
      } else if (action === 'quickSearch') setSearchOpen(true);
      else if (action === 'toggle') void toggle();
      else if (action === 'next') void next();
      else void previous();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [navigate, toggle, next, previous]);

  return (
    <div className="cv-shell">
      <div className="cv-shell-row">
        <Sidebar route={route} navigate={navigate} />
        <div className="cv-content">
          <TopBar route={route} navigate={navigate} onSearch={() => setSearchOpen(true)} />
          <div className="cv-pane" ref={pane} data-testid="view-pane">
            <Suspense fallback={<div className="cv-view" aria-busy="true" />}>
              <RouteView route={route} navigate={navigate} />
            </Suspense>
          </div>
        </div>
      </div>
      <PlayerBar navigate={navigate} queueOpen={queueOpen} onToggleQueue={() => setQueueOpen((open) => !open)} />
      <QueuePanel open={queueOpen} onClose={() => setQueueOpen(false)} />
      <QuickSearch open={searchOpen} onClose={() => setSearchOpen(false)} navigate={navigate} />
      {/* One tooltip for the whole page, above every view. */}
      <Tooltips />
    </div>
  );
}
