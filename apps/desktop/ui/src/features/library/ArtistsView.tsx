import { useState } from 'react';
import { call } from '../../bridge/commands';
import type { AlbumArtistRow, Artist } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { useAnswer } from '../../components/useAnswer';
import { WindowedGrid, type GridStyle } from '../../components/WindowedGrid';
import { useLibrarySelect } from '../../stores/library';
import { emptyIcon, Tabs, type ViewProps } from './shared';

type Tab = 'album' | 'track';

// `.cv-artist-grid`: columns of at least 260 px, 10 px apart; a tile is two lines in padding.
const ARTIST_GRID: GridStyle = { minColumn: 260, gap: 10, itemHeight: () => 62 };

export function ArtistsView({ navigate }: ViewProps) {
  const version = useLibrarySelect((l) => l.version);
  const artists = useLibrarySelect((l) => l.artists);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const [tab, setTab] = useState<Tab>('album');
  const [albumArtists, setAlbumArtists] = useState<AlbumArtistRow[]>([]);

  useAnswer(version, () => call('list_album_artists'), setAlbumArtists);

  const rows: (AlbumArtistRow | Artist)[] = tab === 'album' ? albumArtists : artists;
  const tile = (r: AlbumArtistRow | Artist) => (
    <button
      type="button"
      className="cv-tile cv-artist-tile"
      // Album-artist rows carry no artist id of their own: they open by name.
      onClick={() => (tab === 'track' && 'id' in r ? navigate({ name: 'artist', artistId: r.id }) : navigate({ name: 'albumArtist', artist: r.name }))}
    >
      <span className="cv-artist-tile-name" title={r.name}>
        {r.name}
      </span>
      <span className="cv-artist-tile-meta">
        {formatCount(r.track_count, 'track')} · {formatCount(r.album_count, 'album')}
      </span>
    </button>
  );
  // Only with no artists of either kind does the view give way; an empty tab keeps the tabs.
  if (albumArtists.length === 0 && artists.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('user')} title="No artists yet" subtitle="Artists appear here once you scan a music folder." actionLabel="Add your music" onAction={() => void addFolders()} />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <Tabs<Tab> tabs={[['album', 'Album artists'], ['track', 'Track artists']]} active={tab} onChange={setTab} />
      {rows.length === 0 && <div className="cv-artists-empty">No {tab === 'album' ? 'album' : 'track'} artists yet.</div>}
      <WindowedGrid items={rows} itemKey={(_, i) => i} item={tile} className="cv-artist-grid" styled={ARTIST_GRID} />
    </div>
  );
}
