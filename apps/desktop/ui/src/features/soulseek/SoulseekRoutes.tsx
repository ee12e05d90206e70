import type { Navigate, Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';
import './soulseek.css';

const SoulseekView = lazyView(() => import('./SoulseekView').then((m) => m.SoulseekView));

/** The Soulseek view for its route, or null when the route belongs elsewhere. */
export function soulseekView(route: Route, navigate: Navigate) {
  // No key: a new query on the same route keeps the view and its results.
  return route.name === 'soulseek' ? <SoulseekView query={route.query} navigate={navigate} /> : null;
}
