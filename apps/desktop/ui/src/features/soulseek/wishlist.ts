// The wishlist's texts and the dialog's conversions between entries and fields.
import type { WishlistEntry, WishlistItem } from '../../bridge/records';
import { formatRelative } from '../../components/format';

const MB = 1024 * 1024;

/** The criteria of an entry as chips; "best available" when it sets none. */
export function criteriaChips(item: WishlistItem): string[] {
  const chips: string[] = [];
  if (item.lossless_only) chips.push('lossless only');
  if ((item.min_bitrate ?? 0) > 0) chips.push(`≥ ${item.min_bitrate} kbps`);
  if ((item.min_size ?? 0) > 0) chips.push(`≥ ${Math.round((item.min_size ?? 0) / MB)} MB`);
  if ((item.max_size ?? 0) > 0) chips.push(`≤ ${Math.round((item.max_size ?? 0) / MB)} MB`);
  return chips.length > 0 ? chips : ['best available'];
}

/** "checked 5m ago", and "✓ hit 2h ago" once an entry has been found. */
export function checkedLines(item: WishlistItem, nowMs = Date.now()): string[] {
  const lines = [`checked ${formatRelative(item.last_checked, nowMs)}`];
  if (item.last_hit) lines.push(`✓ hit ${formatRelative(item.last_hit, nowMs)}`);
  return lines;
}

/** "3 active watches · 1 paused". */
export function watchLine(items: readonly WishlistItem[]): string {
  const on = items.filter((i) => i.enabled).length;
  const off = items.length - on;
  const base = `${on} ${on === 1 ? 'active watch' : 'active watches'}`;
  return off > 0 ? `${base} · ${off} paused` : base;
}

/** The dialog's inputs, as typed. */
export interface WishlistFields {
  title: string;
  artist: string;
  minBitrate: string;
  minSize: string;
  maxSize: string;
  losslessOnly: boolean;
}

const shown = (n: number | null | undefined) => (n && n > 0 ? String(n) : '');

export function fieldsOf(item: WishlistItem | null, prefill?: { title: string; artist: string | null }): WishlistFields {
  if (!item) return { title: prefill?.title ?? '', artist: prefill?.artist ?? '', minBitrate: '', minSize: '', maxSize: '', losslessOnly: false };
  return {
    title: item.title,
    artist: item.artist ?? '',
    minBitrate: shown(item.min_bitrate),
    minSize: shown(Math.round((item.min_size ?? 0) / MB)),
    maxSize: shown(Math.round((item.max_size ?? 0) / MB)),
    losslessOnly: item.lossless_only,
  };
}

export const canSubmit = (fields: WishlistFields) => fields.title.trim().length >= 2;

const number = (text: string) => (text.trim() === '' ? null : Math.max(0, Number(text) || 0));

/** What the commands take: trimmed texts, empty inputs as null, sizes in bytes. */
export function entryOf(fields: WishlistFields): Required<WishlistEntry> {
  const mb = (text: string) => {
    const n = number(text);
    return n === null ? null : Math.round(n * MB);
  };
  const artist = fields.artist.trim();
  const bitrate = number(fields.minBitrate);
  return {
    title: fields.title.trim(),
    artist: artist === '' ? null : artist,
    minBitrate: bitrate === null ? null : Math.round(bitrate),
    losslessOnly: fields.losslessOnly,
    minSize: mb(fields.minSize),
    maxSize: mb(fields.maxSize),
  };
}
