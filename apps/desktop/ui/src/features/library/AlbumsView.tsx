import { AlbumCard } from '../../components/AlbumCard';
import { EmptyState } from '../../components/EmptyState';
import { useLibrarySelect } from '../../stores/library';
import { emptyIcon, type ViewProps } from './shared';

export function AlbumsView({ navigate }: ViewProps) {
  const albums = useLibrarySelect((l) => l.albums);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  if (albums.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('disc')} title="No albums yet" subtitle="Albums appear here once you scan a music folder." actionLabel="Add your music" onAction={() => void addFolders()} />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <div className="cv-grid">
        {albums.map((a) => (
          <AlbumCard key={a.id} album={a} onOpen={(albumId) => navigate({ name: 'album', albumId })} />
        ))}
      </div>
    </div>
  );
}
