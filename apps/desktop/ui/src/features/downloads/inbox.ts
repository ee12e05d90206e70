// What the downloads view derives from the inbox reply and the live transfers.
import type { TransferRow, TransferState } from '../../bridge/records.gen';
import type { InboxAlbum, Track } from '../../bridge/records';
import { formatDuration, formatSize } from '../../components/format';
import { percent } from '../../components/transfers';

export type InboxFilter = 'all' | 'week' | 'lossless';

const WEEK_SECS = 168 * 3600;
const LOSSLESS = new Set(['flac', 'wav', 'aiff', 'aif', 'alac', 'ape']);

export const nowSecs = () => Math.floor(Date.now() / 1000);

export function shownTracks(tracks: Track[], filter: InboxFilter, now: number): Track[] {
  if (filter === 'week') return tracks.filter((t) => t.date_added >= now - WEEK_SECS);
  if (filter === 'lossless') return tracks.filter((t) => LOSSLESS.has(t.format.toLowerCase()));
  return tracks;
}

/** The artist an album group is keyed by: the album artist when present (even empty), else the artist. */
const groupArtist = (t: Track): string | null => t.album_artist ?? t.artist ?? null;
const groupTitle = (t: Track): string => t.album ?? 'Untitled';

export const albumKey = (album: InboxAlbum) => `${album.artist ?? ''}|${album.title}`;

export interface AlbumCardEntry {
  album: InboxAlbum;
  members: Track[];
}

/** One entry per group that keeps at least one shown track, in the reply's order. */
export function albumCards(albums: InboxAlbum[], shown: Track[]): AlbumCardEntry[] {
  return albums
    .map((album) => ({
      album,
      members: shown.filter((t) => groupTitle(t) === album.title && groupArtist(t) === (album.artist ?? null)),
    }))
    .filter((entry) => entry.members.length > 0);
}

export interface TransferGroup {
  folder: string;
  username: string;
  members: TransferRow[];
}

/** The folder a remote file sits in, or null when it must stay a single row. */
function remoteFolder(filename: string): string | null {
  const parts = filename.replace(/\\/g, '/').split('/');
  if (parts.length < 2) return null;
  const folder = parts[parts.length - 2];
  const trimmed = folder.trim();
  if (trimmed === '' || trimmed.startsWith('@') || trimmed.startsWith('#')) return null;
  return folder;
}

/** Groups of two or more by folder and user, in order of first appearance, then the single rows. */
export function groupTransfers(rows: TransferRow[]): { groups: TransferGroup[]; singles: TransferRow[] } {
  const byKey = new Map<string, TransferGroup>();
  for (const row of rows) {
    const folder = remoteFolder(row.filename);
    if (folder === null) continue;
    const key = JSON.stringify([folder, row.username]);
    const group = byKey.get(key);
    if (group) group.members.push(row);
    else byKey.set(key, { folder, username: row.username, members: [row] });
  }
  const groups = [...byKey.values()].filter((g) => g.members.length > 1);
  const grouped = new Set(groups.flatMap((g) => g.members));
  return { groups, singles: rows.filter((r) => !grouped.has(r)) };
}

export function groupProgress(members: TransferRow[]): number {
  const sum = (f: (r: TransferRow) => number) => members.reduce((n, r) => n + (f(r) || 0), 0);
  return percent(sum((r) => r.bytes_transferred), sum((r) => r.size_bytes));
}

export function groupState(members: TransferRow[]): TransferState {
  if (members.some((r) => r.state === 'downloading')) return 'downloading';
  if (members.some((r) => r.state === 'queued')) return 'queued';
  return 'paused';
}

export function speedText(row: TransferRow): string {
  if (row.state !== 'downloading') return '—';
  const speed = row.speed_bps || 0;
  const left = (row.size_bytes || 0) - (row.bytes_transferred || 0);
  const rate = `${formatSize(speed)}/s`;
  return speed > 0 && left > 0 ? `${rate} ~${formatDuration(Math.ceil(left / speed))}` : rate;
}
