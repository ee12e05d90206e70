import { fireEvent, screen } from '@testing-library/react';
import type { FakeBridge } from '../../bridge/fake';
import type { TransferRow } from '../../bridge/records.gen';
import type { SlskStatus, WishlistItem } from '../../bridge/records';
import type { Navigate } from '../../components/routes';
import { ChatProvider } from '../../stores/chat';
import { SlskProvider } from '../../stores/slsk';
import { flush, renderInStores } from '../../test/fixtures';
import { soulseekView } from './SoulseekRoutes';

export const ONLINE: Partial<SlskStatus> = { running: true, connected: true, logged_in: true, username: 'me' };

/** The view on its route inside the stores it reads. */
export const soulseekTree = (navigate: Navigate, query?: string) => (
  <SlskProvider>
    <ChatProvider>{soulseekView({ name: 'soulseek', query }, navigate)}</ChatProvider>
  </SlskProvider>
);

export async function showSoulseek(navigate: Navigate, query?: string) {
  const r = renderInStores(soulseekTree(navigate, query));
  await flush();
  return r;
}

/** Answers for what the view reads when it opens, logged in as "me". */
export function answerSoulseek(bridge: FakeBridge) {
  bridge.answer('slsk_status', ONLINE);
  bridge.answer('search_history', []);
  bridge.answer('search_saved', []);
  bridge.answer('slsk_known_peers', []);
  bridge.answer('slsk_search', []);
  bridge.answer('slsk_search_cancel', null);
  bridge.answer('library_match_batch', (a) => (a.files as unknown[]).map(() => false));
  bridge.answer('slsk_download', (a) => [(a.files as unknown[]).length, 0]);
  bridge.answer('slsk_peer_statuses', (a) => (a.usernames as string[]).map((username) => ({ last_seen_ms: 1, online: username === 'peer', username })));
  bridge.answer('chat_history_private', []);
}

export async function openTab(name: RegExp) {
  fireEvent.click(screen.getByRole('tab', { name }));
  await flush();
}

export async function clickButton(name: string | RegExp) {
  fireEvent.click(screen.getByRole('button', { name }));
  await flush();
}

export const transfer = (id: number, filename: string, fields: Partial<TransferRow> = {}): TransferRow => ({
  id,
  username: 'peer',
  filename,
  size_bytes: 1000,
  bytes_transferred: 0,
  speed_bps: 0,
  state: 'queued',
  error: null,
  local_path: null,
  created_at: 0,
  finished_at: null,
  ...fields,
});

export const watchItem = (id: number, fields: Partial<WishlistItem> = {}): WishlistItem => ({
  id,
  title: `Album ${id}`,
  artist: null,
  min_bitrate: null,
  lossless_only: false,
  min_size: null,
  max_size: null,
  enabled: true,
  last_checked: null,
  last_hit: null,
  created_at: 0,
  ...fields,
});
