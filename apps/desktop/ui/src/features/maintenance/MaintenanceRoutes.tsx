import type { Route } from '../../components/routes';
import { DuplicatesView } from './DuplicatesView';
import { FoldersView } from './FoldersView';
import { HealthView } from './HealthView';
import './maintenance.css';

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
