import type { Track } from '../../bridge/records';

/** Searches start from two characters; counted by code point so one emoji is one character. */
export const MIN_QUERY = 2;
export const DEBOUNCE_MS = 150;

export function longEnough(text: string): boolean {
  return Array.from(text).length >= MIN_QUERY;
}

export interface AlbumEntry {
  key: string;
  title: string;
  artist: string | null;
  year: number | null;
  art_path: string | null;
}

/** Distinct albums in order of first appearance, each described by its first track. */
export function albumsOf(tracks: Track[], max = Infinity): AlbumEntry[] {
  const seen = new Set<string>();
  const out: AlbumEntry[] = [];
  for (const t of tracks) {
    if (out.length >= max) break;
    if (!t.album) continue;
    const artist = t.album_artist || t.artist || null;
    // JSON of the pair, so no separator text can make two albums collide.
    const key = JSON.stringify([artist ?? '', t.album]);
    if (seen.has(key)) continue;
    seen.add(key);
    out.push({ key, title: t.album, artist, year: t.year, art_path: t.art_path });
  }
  return out;
}

/** Distinct artist names (artist, else album artist) in order of first appearance. */
export function artistsOf(tracks: Track[]): string[] {
  const names = new Set<string>();
  for (const t of tracks) {
    const name = t.artist || t.album_artist;
    if (name) names.add(name);
  }
  return [...names];
}
