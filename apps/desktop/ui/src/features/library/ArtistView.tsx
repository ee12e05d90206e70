import { useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import { BackButton } from '../../components/BackButton';
import { RenameDialog } from '../../components/dialogs/RenameDialog';
import { formatCount, formatTotalTime } from '../../components/format';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import type { ViewProps } from './shared';

export function ArtistView({ artistId, navigate }: ViewProps & { artistId: number }) {
  const artists = useLibrarySelect((l) => l.artists);
  const version = useLibrarySelect((l) => l.version);
  const playArtist = usePlayerSelect((p) => p.playArtist);
  const playNextMany = usePlayerSelect((p) => p.playNextMany);
  const addToQueueMany = usePlayerSelect((p) => p.addToQueueMany);
  const [tracks, setTracks] = useState<Track[]>([]);
  const [renaming, setRenaming] = useState(false);
  const table = usePlayList();
  const artist = artists.find((a) => a.id === artistId);

  useAnswer([artistId, version], () => call('artist_tracks', { artistId }), setTracks);

  if (!artist) return <div className="cv-view">Artist not found.</div>;
  const ids = tracks.map((t) => t.id);
  const total = tracks.reduce((sum, t) => sum + t.duration_ms, 0);

  return (
    <div className="cv-view">
      <BackButton label="All artists" to={{ name: 'artists' }} navigate={navigate} />
      <div className="cv-hero cv-hero-artist">
        <div className="cv-hero-text">
          <div className="cv-hero-eyebrow">Artist</div>
          <h1 className="cv-hero-title" title={artist.name}>
            {artist.name}
          </h1>
          <div className="cv-hero-meta">
            {formatCount(artist.track_count, 'track')} · {formatTotalTime(total)}
          </div>
          <div className="cv-hero-actions">
            <button type="button" className="cv-btn cv-btn-primary" onClick={() => void playArtist(artist.id)}>
              <Mark name="play" /> Play
            </button>
            <button type="button" className="cv-btn" title="Insert all tracks after the current one" onClick={() => void playNextMany(ids)}>
              Play next
            </button>
            <button type="button" className="cv-btn" title="Append all tracks to the end of the queue" onClick={() => void addToQueueMany(ids)}>
              Add to queue
            </button>
            <button type="button" className="cv-btn" title="Rename this artist (metadata only)" onClick={() => setRenaming(true)}>
              Rename artist…
            </button>
          </div>
        </div>
      </div>
      <TrackTable tracks={tracks} showAlbum {...table} />
      {renaming && <RenameDialog kind="artist" id={artist.id} name={artist.name} onClose={() => setRenaming(false)} />}
    </div>
  );
}
