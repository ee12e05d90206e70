import type { Album, Track } from '../../bridge/records';

const key = (artist: string | null | undefined, title: string | null | undefined) => `${artist ?? ''}\u0000${title ?? ''}`;

export const trackAlbumKey = (t: Track) => key(t.album_artist ?? t.artist, t.album);

export function albumLookup(albums: Album[]): Map<string, Album> {
  const map = new Map<string, Album>();
  for (const a of albums) map.set(key(a.artist, a.title), a);
  return map;
}

export type AddedEntry = { kind: 'album'; item: Album } | { kind: 'track'; item: Track };

/** Each album once, where its newest track stands; tracks without an album by themselves. */
export function addedEntries(tracks: Track[], lookup: Map<string, Album>): AddedEntry[] {
  const seen = new Set<number>();
  const out: AddedEntry[] = [];
  for (const t of tracks) {
    const album = lookup.get(trackAlbumKey(t));
    if (!album) out.push({ kind: 'track', item: t });
    else if (!seen.has(album.id)) {
      seen.add(album.id);
      out.push({ kind: 'album', item: album });
    }
  }
  return out;
}
