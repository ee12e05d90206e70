import type { Navigate, Route } from '../../components/routes';
import { SearchView } from './SearchView';
import './search.css';

/** The search view of a route, or null when the route belongs elsewhere. */
export function searchView(route: Route, navigate: Navigate) {
  // No key: a new query on the same route keeps the view and searches again.
  return route.name === 'search' ? <SearchView query={route.query} navigate={navigate} /> : null;
}
