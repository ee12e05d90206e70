import { useEffect, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import { useLatest } from '../../components/useLatest';
import { albumsOf, DEBOUNCE_MS, type AlbumEntry } from './results';

const SEARCH_LIMIT = 40;
const SHOWN_TRACKS = 10;
const SHOWN_ALBUMS = 5;

/** The tracks and albums matching the query, searched a moment after the typing stops. */
export function useQuickMatches(trimmed: string, searchable: boolean) {
  const [results, setResults] = useState<Track[]>([]);
  const [albums, setAlbums] = useState<AlbumEntry[]>([]);
  // The query an answer must still match to be shown.
  const current = useLatest(trimmed);

  useEffect(() => {
    if (!searchable) return;
    const timer = setTimeout(() => {
      call('search_advanced', { query: trimmed, limit: SEARCH_LIMIT }).then(
        (tracks) => {
          if (current.current !== trimmed) return;
          setResults(tracks.slice(0, SHOWN_TRACKS));
          setAlbums(albumsOf(tracks, SHOWN_ALBUMS));
        },
        () => {
          if (current.current !== trimmed) return;
          setResults([]);
          setAlbums([]);
        },
      );
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [trimmed, searchable, current]);
  const clear = () => {
    setResults([]);
    setAlbums([]);
  };
  return { results, albums, clear };
}
