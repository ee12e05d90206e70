import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Track } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import { trackCache } from '../../stores/trackCache';

type Marks = Pick<Partial<Track>, 'rating' | 'loved'>;

/** The ratings and loved flags a table stores, laid over its rows. */
export function useTrackMarks(tracks: Track[]) {
  const toast = useToast();
  // Ratings and loved flags stored from this table, shown until the view hands it a new list
  // (which then carries them itself).
  const [marked, setMarked] = useState<{ list: Track[]; byId: Map<number, Marks> }>({ list: tracks, byId: new Map() });
  const marks = marked.list === tracks ? marked.byId : null;

  const mark = (ids: number[], change: Marks) => {
    setMarked((old) => {
      const byId = new Map(old.list === tracks ? old.byId : []);
      for (const id of ids) byId.set(id, { ...byId.get(id), ...change });
      return { list: tracks, byId };
    });
    const byId = new Map(tracks.map((t) => [t.id, t]));
    trackCache.put(ids.flatMap((id) => (byId.has(id) ? [{ ...byId.get(id)!, ...change }] : [])));
  };
  const shownTrack = (track: Track): Track => {
    const change = marks?.get(track.id);
    return change ? { ...track, ...change } : track;
  };

  const rate = async (track: Track, n: number) => {
    const value = n === track.rating ? 0 : n;
    try {
      await call('track_set_rating', { id: track.id, rating: value });
      mark([track.id], { rating: value });
      toast(value === 0 ? 'Rating cleared' : `Rated ${value}/5`, 'success');
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };
  const love = async (track: Track) => {
    try {
      await call('track_set_loved', { id: track.id, loved: !track.loved });
      mark([track.id], { loved: !track.loved });
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };
  return { mark, shownTrack, rate, love };
}
