import { useEffect, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { emptyIcon } from './shared';

export function HistoryView() {
  const [tracks, setTracks] = useState<Track[] | null>(null);
  const table = usePlayList();

  // Once on entry: a library reload does not reorder what the user is reading.
  useEffect(() => {
    call('recently_played', { limit: 200 }).then(setTracks, () => setTracks([]));
  }, []);

  if (tracks === null) return <div className="cv-view cv-settings-hint">Loading history…</div>;
  if (tracks.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('play')} title="No play history yet" subtitle="Play something and it will show up here, newest first." />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <div className="cv-home-section-head">
        <h2 className="cv-section-title">Play history</h2>
        <span className="cv-lib-count">{tracks.length} tracks</span>
      </div>
      <TrackTable tracks={tracks} showAlbum showFormat sortable {...table} />
    </div>
  );
}
