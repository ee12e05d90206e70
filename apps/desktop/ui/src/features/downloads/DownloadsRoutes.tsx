import type { Route } from '../../components/routes';
import { DownloadsView } from './DownloadsView';
import './downloads.css';

/** The downloads view for its route, or null when the route belongs elsewhere. */
export function downloadsView(route: Route) {
  return route.name === 'downloads' ? <DownloadsView /> : null;
}
