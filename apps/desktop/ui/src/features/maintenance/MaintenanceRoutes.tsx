import type { Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';
import './maintenance.css';

const DuplicatesView = lazyView(() => import('./DuplicatesView').then((m) => m.DuplicatesView));
const FoldersView = lazyView(() => import('./FoldersView').then((m) => m.FoldersView));
const HealthView = lazyView(() => import('./HealthView').then((m) => m.HealthView));

/** The duplicates, folders or health view of a route, or null when the route belongs elsewhere. */
export function maintenanceView(route: Route) {
  switch (route.name) {
    case 'duplicates':
      return <DuplicatesView />;
    case 'folders':
      return <FoldersView />;
    case 'health':
      return <HealthView />;
    default:
      return null;
  }
}
