import type { Navigate, Route } from '../../components/routes';
import { AlbumArtistView } from './AlbumArtistView';
import { AlbumsView } from './AlbumsView';
import { AlbumView } from './AlbumView';
import { ArtistsView } from './ArtistsView';
import { ArtistView } from './ArtistView';
import { BrowseView } from './BrowseView';
import { HistoryView } from './HistoryView';
import { HomeView } from './HomeView';
import { SongsView } from './SongsView';
import './library.css';

/** The library view of a route, or null when the route belongs elsewhere. */
export function libraryView(route: Route, navigate: Navigate) {
  switch (route.name) {
    case 'home':
      return <HomeView navigate={navigate} />;
    case 'albums':
      return <AlbumsView navigate={navigate} />;
    case 'album':
      return <AlbumView key={route.albumId} albumId={route.albumId} navigate={navigate} />;
    case 'artists':
      return <ArtistsView navigate={navigate} />;
    case 'artist':
      return <ArtistView key={route.artistId} artistId={route.artistId} navigate={navigate} />;
    case 'albumArtist':
      return <AlbumArtistView key={route.artist} artist={route.artist} navigate={navigate} />;
    case 'songs':
      return <SongsView />;
    case 'history':
      return <HistoryView />;
    case 'browse':
      return <BrowseView />;
    default:
      return null;
  }
}
