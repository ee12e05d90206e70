// Search results as the Search tab shows them: flattened rows, filters, sorting and the two
// grouped views.
import type { SearchResult } from '../../bridge/records.gen';
import { formatCount, formatSize } from '../../components/format';
import { transferKey } from '../../stores/slsk';
import { albumOf, extensionOf, fileNameOf, isAudio, isLossless, titleOf } from './names';

/** One file of one peer's answer. */
export interface ResultRow {
  key: string;
  username: string;
  upload_speed: number;
  has_free_slot: boolean;
  filename: string;
  size: number;
  bitrate: number | null;
  length: number | null;
}

/** Every file of every answer, repeats included, in answer order. */
export function flattenResults(results: readonly SearchResult[]): ResultRow[] {
  const rows: ResultRow[] = [];
  for (const r of results) {
    for (const f of r.files) {
      rows.push({
        key: transferKey(r.username, f.filename),
        username: r.username,
        upload_speed: Number(r.upload_speed) || 0,
        has_free_slot: r.has_free_slot !== false,
        filename: f.filename,
        size: Number(f.size) || 0,
        bitrate: typeof f.bitrate === 'number' ? f.bitrate : null,
        length: typeof f.length === 'number' ? f.length : null,
      });
    }
  }
  return rows;
}

/** The rows of `add` whose key is in neither `rows` nor earlier in `add`, after `rows`. */
export function appendNew(rows: readonly ResultRow[], add: readonly ResultRow[]): ResultRow[] {
  const seen = new Set(rows.map((r) => r.key));
  const out = [...rows];
  for (const row of add) {
    if (seen.has(row.key)) continue;
    seen.add(row.key);
    out.push(row);
  }
  return out;
}

export type FormatFilter = 'any' | 'flac' | 'mp3' | 'm4a' | 'ogg' | 'lossless' | 'hq';

export const FORMAT_FILTERS: { key: FormatFilter; label: string }[] = [
  { key: 'any', label: 'Any' },
  { key: 'flac', label: 'FLAC' },
  { key: 'mp3', label: 'MP3' },
  { key: 'm4a', label: 'M4A' },
  { key: 'ogg', label: 'OGG' },
  { key: 'lossless', label: 'Lossless' },
  { key: 'hq', label: '≥ 320 kbps' },
];

export function passesFilter(row: ResultRow, filter: FormatFilter): boolean {
  if (filter === 'any') return true;
  if (filter === 'lossless') return isLossless(row.filename);
  if (filter === 'hq') return (row.bitrate ?? 0) >= 320;
  return extensionOf(row.filename) === filter;
}

export type ResultColumn = 'file' | 'size' | 'bitrate' | 'length' | 'user' | 'speed';

export interface Sort<K extends string> {
  key: K;
  ascending: boolean;
}

/** Clicking the active column flips it; another column starts ascending. */
export function nextSort<K extends string>(sort: Sort<K>, key: K): Sort<K> {
  return sort.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true };
}

const sortValue: Record<ResultColumn, (r: ResultRow) => string | number> = {
  file: (r) => r.filename.toLowerCase(),
  size: (r) => r.size,
  bitrate: (r) => r.bitrate ?? -1,
  length: (r) => r.length ?? -1,
  user: (r) => r.username.toLowerCase(),
  speed: (r) => r.upload_speed,
};

/** A sorted copy by one key; ties keep their order. */
export function sortBy<T, V extends string | number>(rows: readonly T[], value: (row: T) => V, ascending: boolean): T[] {
  const keyed = rows.map((row, i) => ({ row, i, v: value(row) }));
  const sign = ascending ? 1 : -1;
  keyed.sort((a, b) => (a.v < b.v ? -sign : a.v > b.v ? sign : a.i - b.i));
  return keyed.map((k) => k.row);
}

/** The rows the filter keeps, in the sort's order. */
export function shownRows(rows: readonly ResultRow[], filter: FormatFilter, sort: Sort<ResultColumn>): ResultRow[] {
  return sortBy(
    rows.filter((r) => passesFilter(r, filter)),
    sortValue[sort.key],
    sort.ascending,
  );
}

/** The higher bitrate (none as 0), then the larger file; the earlier on a tie. */
export function bestOf(rows: readonly ResultRow[]): ResultRow {
  let best = rows[0];
  for (const row of rows) {
    const a = row.bitrate ?? 0;
    const b = best.bitrate ?? 0;
    if (a > b || (a === b && row.size > best.size)) best = row;
  }
  return best;
}

const totalSize = (rows: readonly ResultRow[]) => rows.reduce((n, r) => n + r.size, 0);

/** Best bitrate first, then the larger total. */
function byQuality<G extends { best: ResultRow; totalSize: number }>(groups: G[]): G[] {
  return sortBy(
    sortBy(groups, (g) => g.totalSize, false),
    (g) => g.best.bitrate ?? 0,
    false,
  );
}

export interface ReleaseGroup {
  key: string;
  title: string;
  artist: string | null;
  rows: ResultRow[];
  best: ResultRow;
  totalSize: number;
}

/** The same song from any user: rows grouped by title and artist, letter case aside. */
export function releaseGroups(rows: readonly ResultRow[]): ReleaseGroup[] {
  const groups = new Map<string, { title: string; artist: string | null; rows: ResultRow[] }>();
  for (const row of rows) {
    const { title, artist } = titleOf(row.filename);
    const key = JSON.stringify([title.toLowerCase(), (artist ?? '').toLowerCase()]);
    const group = groups.get(key);
    if (group) group.rows.push(row);
    else groups.set(key, { title, artist, rows: [row] });
  }
  return byQuality([...groups].map(([key, g]) => ({ key, ...g, best: bestOf(g.rows), totalSize: totalSize(g.rows) })));
}

export interface FullAlbum {
  key: string;
  title: string;
  artist: string | null;
  username: string;
  files: ResultRow[];
  best: ResultRow;
  totalSize: number;
}

const byLocale = new Intl.Collator();

/** One user's folder of one album, kept when it holds two or more different audio files. */
export function fullAlbums(rows: readonly ResultRow[]): FullAlbum[] {
  const groups = new Map<string, { title: string; artist: string | null; username: string; files: ResultRow[] }>();
  for (const row of rows) {
    if (!isAudio(row.filename)) continue;
    const album = albumOf(row.filename);
    if (!album) continue;
    const key = JSON.stringify([album.artist, album.album, row.username]);
    const group = groups.get(key);
    if (group) group.files.push(row);
    else groups.set(key, { title: album.album, artist: album.artist, username: row.username, files: [row] });
  }
  const albums: FullAlbum[] = [];
  for (const [key, g] of groups) {
    if (new Set(g.files.map((f) => fileNameOf(f.filename).toLowerCase())).size < 2) continue;
    const files = [...g.files].sort((a, b) => byLocale.compare(a.filename, b.filename));
    albums.push({ key, ...g, files, best: bestOf(files), totalSize: totalSize(files) });
  }
  return byQuality(albums);
}

const grouped = new Intl.NumberFormat('en-US');

/** The line under the filters after a search. */
export function countLine(view: ResultView, filter: FormatFilter, shown: number, total: number, albums: number): string {
  if (view === 'albums') return formatCount(albums, 'full album') + (filter !== 'any' ? ' (filtered)' : '');
  const base = formatCount(shown, 'result');
  return filter !== 'any' && shown !== total ? `${base} (${grouped.format(total)} total)` : base;
}

export type ResultView = 'list' | 'releases' | 'albums';

/** "3 files · best 320 kbps · 24.5 MB": the line of a release or an album. */
export function qualityLine(count: number, noun: string, best: ResultRow, bytes: number): string {
  return `${formatCount(count, noun)} · best ${best.bitrate != null ? `${best.bitrate} kbps` : '?'} · ${formatSize(bytes)}`;
}
