import { useCallback } from 'react';
import type { Track } from '../../bridge/records';
import { usePlayer } from '../../stores/player';

/** The table inputs most views share: the current id and a play-from-here over the view's list. */
export function usePlayList(tracks: Track[]) {
  const player = usePlayer();
  const onPlay = useCallback((position: number) => void player.playQueue(tracks.map((t) => t.id), position), [player, tracks]);
  return { currentTrackId: player.currentTrack?.id ?? null, onPlay };
}
