import { useCallback } from 'react';
import { usePlayerSelect } from '../../stores/player';

/**
 * The table inputs most views share: the current id and a play-from-here that queues the rows
 * in the order the table shows them, which a sort may have changed from the view's list. The
 * table hands that order over, so the view's own list is not needed.
 */
export function usePlayList(): PlayListInputs {
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const onPlayFrom = useCallback((ids: number[], start: number) => void playQueue(ids, start), [playQueue]);
  return { currentTrackId: currentTrack?.id ?? null, onPlayFrom };
}

export interface PlayListInputs {
  currentTrackId: number | null;
  onPlayFrom: (ids: number[], start: number) => void;
}
