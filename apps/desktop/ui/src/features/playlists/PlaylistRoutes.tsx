import type { Navigate, Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';

const PlaylistsView = lazyView(() => import('./PlaylistsView').then((m) => m.PlaylistsView));
const PlaylistView = lazyView(() => import('./PlaylistView').then((m) => m.PlaylistView));

/** The playlist view of a route, or null when the route belongs elsewhere. */
export function playlistView(route: Route, navigate: Navigate) {
  switch (route.name) {
    case 'playlists':
      return <PlaylistsView navigate={navigate} />;
    case 'playlist':
      // Keyed so another playlist starts with no state from the last one.
      return <PlaylistView key={route.playlistId} playlistId={route.playlistId} navigate={navigate} />;
    default:
      return null;
  }
}
