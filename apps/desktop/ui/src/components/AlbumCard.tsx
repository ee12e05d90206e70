import { memo } from 'react';
import type { Album } from '../bridge/records';
import { ArtImage } from './ArtImage';
import './AlbumCard.css';

// Memoised: a long grid re-renders only the cards whose album or callback changed.
export const AlbumCard = memo(function AlbumCard({ album, onOpen }: { album: Album; onOpen: (albumId: number) => void }) {
  return (
    <button type="button" className="cv-album-card" onClick={() => onOpen(album.id)}>
      <ArtImage path={album.art_path} alt={album.title} className="cv-album-card-art" />
      <span className="cv-album-card-title" title={album.title}>
        {album.is_compilation ? (
          <span className="cv-comp-badge" title="Compilation">
            ◆
          </span>
        ) : null}
        {album.is_compilation ? ' ' : null}
        {album.title}
      </span>
      <span className="cv-album-card-artist" title={album.artist ?? undefined}>
        {album.artist ?? 'Unknown artist'}
      </span>
    </button>
  );
});
