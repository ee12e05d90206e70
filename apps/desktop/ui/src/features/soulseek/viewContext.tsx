import { createContext, useContext } from 'react';
import type { WishlistItem } from '../../bridge/records';

/** What a wishlist dialog opens with: an entry to edit, a title to watch for, or nothing. */
export type WatchRequest = { item: WishlistItem } | { title: string; artist: string | null } | null;

/** What the tabs ask of the view around them. */
export interface SoulseekActions {
  /** The user menu at (x, y); the focus goes back to `trigger` when it closes. */
  openUserMenu(username: string, x: number, y: number, trigger: HTMLElement | null): void;
  /** The private conversation with a user, on the chat route. */
  chatWith(username: string): void;
  openWatch(request: WatchRequest): void;
}

export const SoulseekContext = createContext<SoulseekActions | null>(null);

export function useSoulseekActions(): SoulseekActions {
  const value = useContext(SoulseekContext);
  if (!value) throw new Error('useSoulseekActions must be used within the Soulseek view');
  return value;
}
