import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Track } from '../../bridge/records';
import { ArtImage } from '../../components/ArtImage';
import { BackButton } from '../../components/BackButton';
import { AutoTagDialog } from '../../components/dialogs/AutoTagDialog';
import { RenameDialog } from '../../components/dialogs/RenameDialog';
import { formatCount, formatTotalTime } from '../../components/format';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import { useToast } from '../../stores/toasts';
import type { ViewProps } from './shared';

export function AlbumView({ albumId, navigate }: ViewProps & { albumId: number }) {
  const albums = useLibrarySelect((l) => l.albums);
  const version = useLibrarySelect((l) => l.version);
  const shuffleOn = usePlayerSelect((p) => p.shuffle);
  const setShuffle = usePlayerSelect((p) => p.setShuffle);
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const playAlbum = usePlayerSelect((p) => p.playAlbum);
  const playNextMany = usePlayerSelect((p) => p.playNextMany);
  const addToQueueMany = usePlayerSelect((p) => p.addToQueueMany);
  const toast = useToast();
  const [tracks, setTracks] = useState<Track[]>([]);
  const [looking, setLooking] = useState(false);
  const [dialog, setDialog] = useState<'rename' | 'autotag' | null>(null);
  const table = usePlayList();
  const album = albums.find((a) => a.id === albumId);

  useAnswer([albumId, version], () => call('album_tracks', { albumId }), setTracks);

  if (!album) return <div className="cv-view">Album not found.</div>;
  const ids = tracks.map((t) => t.id);
  const meta = [formatCount(album.track_count, 'track')];
  if (album.year) meta.push(String(album.year));
  meta.push(formatTotalTime(album.duration_ms));

  const shuffle = async () => {
    if (ids.length === 0) return;
    if (!shuffleOn) await setShuffle(true);
    await playQueue(ids, 0);
  };
  const lookup = async () => {
    setLooking(true);
    try {
      await call('mb_lookup_album', { albumId: album.id });
      toast('Cover art found and applied', 'success');
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setLooking(false);
    }
  };

  return (
    <div className="cv-view">
      <BackButton label="All albums" to={{ name: 'albums' }} navigate={navigate} />
      <div className="cv-hero">
        <ArtImage path={album.art_path} alt={album.title} className="cv-hero-art" />
        <div className="cv-hero-text">
          <div className="cv-hero-eyebrow">Album</div>
          <h1 className="cv-hero-title" title={album.title}>
            {album.title}
          </h1>
          <div className="cv-hero-meta">
            {album.artist ?? 'Unknown artist'} — {meta.join(' · ')}
          </div>
          <div className="cv-hero-actions">
            <button type="button" className="cv-btn cv-btn-primary" onClick={() => void playAlbum(album.id)}>
              <Mark name="play" /> Play
            </button>
            <button type="button" className="cv-btn" onClick={() => void shuffle()}>
              <Mark name="shuffle" /> Shuffle
            </button>
            <button type="button" className="cv-btn" data-tip="Insert this album after the current track" onClick={() => void playNextMany(ids)}>
              Play next
            </button>
            <button type="button" className="cv-btn" data-tip="Append this album to the end of the queue" onClick={() => void addToQueueMany(ids)}>
              Add to queue
            </button>
            <button
              type="button"
              className="cv-btn"
              title="Rename this album (metadata, folder name, or both)"
              data-tip="Rename this album — metadata, folder name, or both"
              onClick={() => setDialog('rename')}
            >
              Rename album…
            </button>
            <button
              type="button"
              className="cv-btn"
              title="Fix tags from MusicBrainz"
              data-tip="Auto-fix tags using MusicBrainz"
              onClick={() => setDialog('autotag')}
            >
              Auto-tag
            </button>
            {!album.art_path && (
              <button type="button" className="cv-btn" title="Find cover art on MusicBrainz + Cover Art Archive" disabled={looking} onClick={() => void lookup()}>
                {looking ? 'Looking up…' : 'Lookup cover art'}
              </button>
            )}
          </div>
        </div>
      </div>
      <TrackTable tracks={tracks} {...table} />
      {dialog === 'rename' && <RenameDialog kind="album" id={album.id} name={album.title} onClose={() => setDialog(null)} />}
      {dialog === 'autotag' && <AutoTagDialog albumId={album.id} title={album.title} onClose={() => setDialog(null)} />}
    </div>
  );
}
