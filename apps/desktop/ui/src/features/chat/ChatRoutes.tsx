import type { Navigate, Route } from '../../components/routes';
import { lazyView } from '../../components/lazyView';
import './chat.css';

const ChatView = lazyView(() => import('./ChatView').then((m) => m.ChatView));

/** The chat view for its route, or null when the route belongs elsewhere. */
export function chatView(route: Route, navigate: Navigate) {
  return route.name === 'chat' ? <ChatView navigate={navigate} /> : null;
}
