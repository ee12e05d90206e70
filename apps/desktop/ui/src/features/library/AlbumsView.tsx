import { useCallback } from 'react';
import { AlbumGrid } from '../../components/AlbumGrid';
import { EmptyState } from '../../components/EmptyState';
import { useLibrarySelect } from '../../stores/library';
import { emptyIcon, type ViewProps } from './shared';

export function AlbumsView({ navigate }: ViewProps) {
  const albums = useLibrarySelect((l) => l.albums);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const open = useCallback((albumId: number) => navigate({ name: 'album', albumId }), [navigate]);
  if (albums.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('disc')} title="No albums yet" subtitle="Albums appear here once you scan a music folder." actionLabel="Add your music" onAction={() => void addFolders()} />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <AlbumGrid albums={albums} onOpen={open} />
    </div>
  );
}
