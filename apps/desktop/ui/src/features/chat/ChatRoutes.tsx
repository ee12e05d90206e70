import type { Navigate, Route } from '../../components/routes';
import { ChatView } from './ChatView';
import './chat.css';

/** The chat view for its route, or null when the route belongs elsewhere. */
export function chatView(route: Route, navigate: Navigate) {
  return route.name === 'chat' ? <ChatView navigate={navigate} /> : null;
}
