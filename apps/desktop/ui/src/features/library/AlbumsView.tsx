import { AlbumCard } from '../../components/AlbumCard';
import { EmptyState } from '../../components/EmptyState';
import { useLibrary } from '../../stores/library';
import { emptyIcon, type ViewProps } from './shared';

export function AlbumsView({ navigate }: ViewProps) {
  const library = useLibrary();
  if (library.albums.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('disc')} title="No albums yet" subtitle="Albums appear here once you scan a music folder." actionLabel="Add your music" onAction={() => void library.addFolders()} />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <div className="cv-grid">
        {library.albums.map((a) => (
          <AlbumCard key={a.id} album={a} onOpen={(albumId) => navigate({ name: 'album', albumId })} />
        ))}
      </div>
    </div>
  );
}
