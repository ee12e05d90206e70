import { useState } from 'react';
import { call } from '../../bridge/commands';
import type { Album, Track } from '../../bridge/records';
import { AlbumCard } from '../../components/AlbumCard';
import { BackButton } from '../../components/BackButton';
import { formatCount } from '../../components/format';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import type { ViewProps } from './shared';

export function AlbumArtistView({ artist, navigate }: ViewProps & { artist: string }) {
  const version = useLibrarySelect((l) => l.version);
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const [albums, setAlbums] = useState<Album[]>([]);
  const [tracks, setTracks] = useState<Track[]>([]);
  const table = usePlayList();

  useAnswer(
    [artist, version],
    () => Promise.all([call('album_artist_albums', { name: artist }), call('album_artist_tracks', { name: artist })]),
    ([a, t]) => {
      // An album whose tracks a retag moved elsewhere keeps its row, empty: it is not shown.
      setAlbums(a.filter((album) => album.track_count > 0));
      setTracks(t);
    },
  );

  return (
    <div className="cv-view">
      <BackButton label="All artists" to={{ name: 'artists' }} navigate={navigate} />
      <div className="cv-hero cv-hero-artist">
        <div className="cv-hero-text">
          <div className="cv-hero-eyebrow">Album artist</div>
          <h1 className="cv-hero-title" title={artist}>
            {artist}
          </h1>
          <div className="cv-hero-meta">
            {formatCount(albums.length, 'album')} · {formatCount(tracks.length, 'track')}
          </div>
          <div className="cv-hero-actions">
            <button type="button" className="cv-btn cv-btn-primary" onClick={() => void playQueue(tracks.map((t) => t.id), 0)}>
              <Mark name="play" /> Play
            </button>
          </div>
        </div>
      </div>
      {albums.length > 0 && (
        <section className="cv-home-section">
          <h2 className="cv-section-title">Albums</h2>
          <div className="cv-grid">
            {albums.map((a) => (
              <AlbumCard key={a.id} album={a} onOpen={(albumId) => navigate({ name: 'album', albumId })} />
            ))}
          </div>
        </section>
      )}
      <section className="cv-home-section">
        <h2 className="cv-section-title">All tracks</h2>
        <TrackTable tracks={tracks} showAlbum {...table} />
      </section>
    </div>
  );
}
