import type { Album } from '../bridge/records';
import { AlbumCard } from './AlbumCard';
import { WindowedGrid, type GridStyle } from './WindowedGrid';

// `.cv-grid`: columns of at least 158 px, 18 px apart; a card is its square cover and two
// lines of text.
const ALBUM_GRID: GridStyle = { minColumn: 158, gap: 18, itemHeight: (width) => width + 44 };

/** The `cv-grid` of album cards of a long list: only the rows in view are in the page. */
export function AlbumGrid({ albums, onOpen }: { albums: readonly Album[]; onOpen: (albumId: number) => void }) {
  return <WindowedGrid items={albums} itemKey={(a) => a.id} item={(a) => <AlbumCard album={a} onOpen={onOpen} />} className="cv-grid" styled={ALBUM_GRID} />;
}
