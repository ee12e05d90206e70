import type { PlaylistSummary, Track } from '../../bridge/records';

export type SortKey = 'title' | 'album' | 'artist' | 'duration';
export interface SortState {
  key: SortKey;
  ascending: boolean;
}

export const ROW_HEIGHT = 52;

const text = (v: string | null | undefined) => (v ?? '').toLowerCase();

function compare(a: Track, b: Track, key: SortKey): number {
  if (key === 'duration') return a.duration_ms - b.duration_ms;
  const x = key === 'title' ? text(a.title) : text(a[key]);
  const y = key === 'title' ? text(b.title) : text(b[key]);
  return x < y ? -1 : x > y ? 1 : 0;
}

/** Positions into `tracks` in display order; ties keep list order. */
export function displayOrder(tracks: Track[], sort: SortState | null): number[] {
  const order = tracks.map((_, i) => i);
  if (!sort) return order;
  const sign = sort.ascending ? 1 : -1;
  return order.sort((i, j) => sign * compare(tracks[i], tracks[j], sort.key) || i - j);
}

/** Clicking the active column flips it; another column becomes active, ascending. */
export function nextSort(sort: SortState, key: SortKey): SortState {
  return sort.key === key ? { key, ascending: !sort.ascending } : { key, ascending: true };
}

export interface Selection {
  ids: number[];
  anchor: number | null;
}

/**
 * A checkbox click at display row `row`. Shift with an anchor adds the span from the
 * anchor to the row; otherwise the row's id toggles. The row becomes the anchor.
 */
export function clickCheckbox(sel: Selection, displayIds: number[], row: number, shift: boolean): Selection {
  if (shift && sel.anchor !== null) {
    const from = Math.min(sel.anchor, row);
    const to = Math.min(Math.max(sel.anchor, row), displayIds.length - 1);
    const ids = [...sel.ids];
    const present = new Set(ids);
    for (let i = from; i <= to; i++) {
      if (!present.has(displayIds[i])) {
        present.add(displayIds[i]);
        ids.push(displayIds[i]);
      }
    }
    return { ids, anchor: row };
  }
  const id = displayIds[row];
  const ids = sel.ids.includes(id) ? sel.ids.filter((x) => x !== id) : [...sel.ids, id];
  return { ids, anchor: row };
}

/** "FLAC 24 bit / 96 kHz" from what the record knows. */
export function formatText(track: Track): string {
  let out = track.format;
  if (track.bit_depth) out += ` ${track.bit_depth} bit`;
  if (track.sample_rate) out += ` / ${Math.round(track.sample_rate / 100) / 10} kHz`;
  return out;
}

export function bulkDoneText(count: number, verb: string): string {
  return `${count} ${count === 1 ? 'track' : 'tracks'} ${verb}`;
}

export function removeQuestion(n: number): string {
  return `Remove ${n} ${n === 1 ? 'track' : 'tracks'} from the library? Files stay on disk.`;
}

export interface TableColumns {
  showAlbum: boolean;
  showArtist: boolean;
  showFormat: boolean;
  showDuration: boolean;
  /** Buttons a view adds to each row's actions. */
  extraActions: number;
}

// The star, love, tag and menu buttons; each added button is 22 px wide with a 2 px gap.
export const ACTIONS_WIDTH = 130;
export const EXTRA_ACTION_WIDTH = 24;

/**
 * The grid columns shared by the header and every row. Every width is fixed or a share of what
 * is left, never the content's own width: the header and each row are grids of their own, so a
 * column sized by content would stand at a different place in each of them. The text columns
 * may shrink to their minimums; with every column shown they add up to 686 px, which a
 * 1080 px window's pane holds beside the sidebar, its padding and a vertical scroll bar.
 */
export function gridColumns(c: TableColumns): string {
  const columns = ['52px', 'minmax(120px, 2fr)'];
  if (c.showAlbum) columns.push('minmax(100px, 1.4fr)');
  if (c.showArtist) columns.push('minmax(100px, 1.4fr)');
  if (c.showFormat) columns.push('minmax(100px, 1fr)');
  if (c.showDuration) columns.push('84px');
  columns.push(`${ACTIONS_WIDTH + EXTRA_ACTION_WIDTH * c.extraActions}px`);
  return columns.join(' ');
}

/** Where a menu opened at (x, y) goes so that all of it stays inside the window. */
export function placeMenu(x: number, y: number, size: { width: number; height: number }, view: { width: number; height: number }, margin = 8) {
  const left = Math.max(margin, Math.min(x, view.width - size.width - margin));
  const top = Math.max(margin, Math.min(y, view.height - size.height - margin));
  return { left, top };
}

/** The playlists a track can be added to by hand: a smart playlist's rules choose its tracks. */
export const playlistsTakingTracks = (playlists: PlaylistSummary[]) => playlists.filter((p) => !p.is_smart);
