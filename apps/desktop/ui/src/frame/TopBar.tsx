import { Icon } from '../components/icons';
import { ROUTE_TITLES, type Navigate, type Route } from '../components/routes';

const isMac = () => /mac/i.test(navigator.platform ?? '');

export function TopBar({ route, navigate, onSearch }: { route: Route; navigate: Navigate; onSearch: () => void }) {
  return (
    <header className="cv-topbar">
      <h1 className="cv-topbar-title">{ROUTE_TITLES[route.name]}</h1>
      <div className="cv-topbar-actions">
        <button type="button" className="cv-search-trigger" data-tip="Search your library (⌘F)" onClick={onSearch}>
          <Icon name="search" />
          <span className="cv-search-placeholder">Search your library</span>
          <kbd className="cv-kbd">{isMac() ? '⌘F' : 'Ctrl+F'}</kbd>
        </button>
        <button
          type="button"
          className="cv-btn cv-btn-ghost"
          data-tip="Open the Soulseek section"
          onClick={() => navigate({ name: 'soulseek' })}
        >
          <Icon name="search" /> Soulseek
        </button>
      </div>
    </header>
  );
}
