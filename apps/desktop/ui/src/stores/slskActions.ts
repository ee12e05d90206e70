// The Soulseek store's commands, by what they act on: the transfers, the searches and shares,
// the wishlist. Each group runs its commands through the store's `act` and reloads what they
// change.
import { call } from '../bridge/commands';
import { errorText } from '../bridge/errors';
import type { DownloadRequest } from '../bridge/records';
import type { ShowToast } from './toasts';
import type { SlskActions } from './slsk';

/** Runs a command; on success runs the follow-up, on failure says why in a toast. */
export type Act = <T>(run: () => Promise<T>, onDone?: (answer: T) => void | Promise<void>) => Promise<void>;

export function makeAct(toast: ShowToast): Act {
  return async (run, onDone) => {
    try {
      const answer = await run();
      await onDone?.(answer);
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };
}

export const plural = (n: number, word: string) => `${n} ${word}${n === 1 ? '' : 's'}`;

export function downloadToastText(username: string, queued: number, skipped: number): string {
  const base = `Downloading ${plural(queued, 'file')} from ${username}`;
  return skipped > 0 ? `${base} — ${skipped} skipped (already queued or downloading)` : base;
}

export interface ActionParts {
  toast: ShowToast;
  act: Act;
  refreshTransfers(): Promise<void>;
  refreshWishlist(): Promise<void>;
}

type TransferActions = Pick<SlskActions, 'download' | 'cancel' | 'pause' | 'resume' | 'prioritize' | 'clearFinished'>;

export function transferActions({ toast, act, refreshTransfers }: ActionParts): TransferActions {
  const transferAction = (cmd: 'slsk_cancel' | 'slsk_pause' | 'slsk_resume', message: string) => (id: number) =>
    act(
      () => call(cmd, { id }),
      async () => {
        toast(message, 'info');
        await refreshTransfers();
      },
    );
  return {
    download: (username: string, files: DownloadRequest[]) =>
      act(
        () => call('slsk_download', { username, files }),
        async ([queued, skipped]) => {
          toast(downloadToastText(username, queued, skipped), 'success');
          await refreshTransfers();
        },
      ),
    cancel: transferAction('slsk_cancel', 'Download removed'),
    pause: transferAction('slsk_pause', 'Download paused'),
    resume: transferAction('slsk_resume', 'Download resumed'),
    prioritize: (id) =>
      act(
        () => call('slsk_prioritize', { id }),
        async (n) => {
          toast(`Moved to the front — ${plural(n, 'transfer')} re-queued`, 'success');
          await refreshTransfers();
        },
      ),
    clearFinished: () =>
      act(
        () => call('clear_finished_transfers'),
        async () => {
          toast('Finished downloads cleared', 'info');
          await refreshTransfers();
        },
      ),
  };
}

type FindActions = Pick<SlskActions, 'search' | 'cancelSearch' | 'browse' | 'checkInLibrary' | 'setShareFolders'>;

/** The searches, a peer's shares, the own share folders and the library check of found files. */
export function findActions({ toast, act }: ActionParts, setSearching: (searching: boolean) => void): FindActions {
  return {
    async search(query, limit = 200, searchKey) {
      setSearching(true);
      try {
        return await call('slsk_search', { query, limit, searchKey: searchKey ?? null });
      } catch (e) {
        toast(errorText(e), 'error');
        return [];
      } finally {
        setSearching(false);
      }
    },
    async cancelSearch(searchKey) {
      await call('slsk_search_cancel', { searchKey }).catch(() => undefined);
    },
    async browse(username) {
      try {
        return await call('slsk_browse', { username });
      } catch (e) {
        toast(errorText(e), 'error');
        return null;
      }
    },
    async checkInLibrary(files) {
      try {
        return await call('library_match_batch', { files });
      } catch {
        return files.map(() => false);
      }
    },
    setShareFolders: (folders) =>
      act(
        () => call('slsk_set_share_folders', { folders }),
        () => toast('Share folders updated', 'success'),
      ),
  };
}

type WishlistActions = Pick<SlskActions, 'addWishlist' | 'updateWishlist' | 'toggleWishlist' | 'removeWishlist'>;

export function wishlistActions({ toast, act, refreshWishlist }: ActionParts): WishlistActions {
  return {
    addWishlist: (entry) =>
      act(
        () => call('wishlist_add', { ...entry }),
        async () => {
          toast(`Watching for “${entry.title}” on the network`, 'success');
          await refreshWishlist();
        },
      ),
    updateWishlist: (entry) =>
      act(
        () => call('wishlist_update', { entry }),
        async () => {
          toast(`Updated “${entry.title}”`, 'success');
          await refreshWishlist();
        },
      ),
    toggleWishlist: (id, enabled) => act(() => call('wishlist_toggle', { id, enabled }), refreshWishlist),
    removeWishlist: (id) => act(() => call('wishlist_remove', { id }), refreshWishlist),
  };
}
