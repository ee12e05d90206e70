import type { Track } from '../bridge/records';

// Page-wide: the last record seen per track id. Never emptied while the page lives.
const tracks = new Map<number, Track>();

export const trackCache = {
  put(list: Iterable<Track>): void {
    for (const track of list) {
      // Stand-ins without a path (the health report's rows) never replace a real record.
      if (!track.path && tracks.has(track.id)) continue;
      tracks.set(track.id, track);
    }
  },
  get(id: number): Track | undefined {
    return tracks.get(id);
  },
  /** For tests only. */
  clear(): void {
    tracks.clear();
  },
};
