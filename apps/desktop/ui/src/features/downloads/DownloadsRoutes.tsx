import type { Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';
import './downloads.css';

const DownloadsView = lazyView(() => import('./DownloadsView').then((m) => m.DownloadsView));

/** The downloads view for its route, or null when the route belongs elsewhere. */
export function downloadsView(route: Route) {
  return route.name === 'downloads' ? <DownloadsView /> : null;
}
