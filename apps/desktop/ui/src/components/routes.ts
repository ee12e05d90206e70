// Routes of the page. Navigation replaces the route; there is no history.
export type Route =
  | { name: 'home' }
  | { name: 'albums' }
  | { name: 'album'; albumId: number }
  | { name: 'artists' }
  | { name: 'artist'; artistId: number }
  | { name: 'albumArtist'; artist: string }
  | { name: 'songs' }
  | { name: 'history' }
  | { name: 'folders' }
  | { name: 'health' }
  | { name: 'browse' }
  | { name: 'duplicates' }
  | { name: 'downloads' }
  | { name: 'playlists' }
  | { name: 'playlist'; playlistId: number }
  | { name: 'search'; query: string }
  | { name: 'soulseek'; query?: string }
  | { name: 'chat' }
  | { name: 'settings' };

export type RouteName = Route['name'];

export const ROUTE_TITLES: Record<RouteName, string> = {
  home: 'Home',
  albums: 'Albums',
  album: 'Library',
  artists: 'Artists',
  artist: 'Library',
  albumArtist: 'Library',
  songs: 'Songs',
  history: 'History',
  folders: 'Folders',
  health: 'Library health',
  browse: 'Browse',
  duplicates: 'Duplicates',
  downloads: 'Downloads',
  playlists: 'Playlists',
  playlist: 'Library',
  search: 'Search',
  soulseek: 'Soulseek',
  chat: 'Chat',
  settings: 'Settings',
};

export type Navigate = (route: Route) => void;

export const NAVIGATE_EVENT = 'cv:navigate';

/** Navigation for code that has no `navigate` at hand; the shell follows it. */
export function navigateTo(route: Route): void {
  window.dispatchEvent(new CustomEvent(NAVIGATE_EVENT, { detail: route }));
}
