import type { Navigate, Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';
import './search.css';

const SearchView = lazyView(() => import('./SearchView').then((m) => m.SearchView));

/** The search view of a route, or null when the route belongs elsewhere. */
export function searchView(route: Route, navigate: Navigate) {
  // No key: a new query on the same route keeps the view and searches again.
  return route.name === 'search' ? <SearchView query={route.query} navigate={navigate} /> : null;
}
