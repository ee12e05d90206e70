import { useMemo, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Album, Track } from '../../bridge/records';
import { AlbumCard } from '../../components/AlbumCard';
import type { Navigate } from '../../components/routes';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { trackCache } from '../../stores/trackCache';
import { albumsOf, artistsOf, DEBOUNCE_MS, longEnough } from './results';

const LIMIT = 100;
const SYNTAX_EXAMPLES = ['artist:"miles davis"', 'year:1960..1970', 'genre:jazz', 'rating:>=4', 'loved:true', 'last_played:30d', 'format:flac'];

export function SearchView({ query, navigate }: { query: string; navigate: Navigate }) {
  const text = query.trim();
  const searchable = longEnough(text);
  const [results, setResults] = useState<Track[]>([]);
  const [hintOpen, setHintOpen] = useState(false);
  const table = usePlayList();
  // A text too short to search drops what the last search found.
  if (!searchable && results.length > 0) setResults([]);

  // A failed search keeps what is shown.
  useAnswer(
    searchable ? text : null,
    () => call('search_advanced', { query: text, limit: LIMIT }),
    (tracks) => {
      trackCache.put(tracks);
      setResults(tracks);
    },
    { delay: DEBOUNCE_MS },
  );

  const albums = useMemo<Album[]>(
    () =>
      albumsOf(results).map((a, i) => ({
        id: i,
        title: a.title,
        artist: a.artist,
        year: a.year,
        art_path: a.art_path,
        track_count: 0,
        duration_ms: 0,
        is_compilation: false,
        distinct_artists: 0,
      })),
    [results],
  );
  const artists = useMemo(() => artistsOf(results), [results]);

  if (!searchable) {
    return (
      <div className="cv-view cv-search">
        <p className="cv-search-note">Type at least two characters to search your library.</p>
        <button type="button" className="cv-btn cv-btn-small" aria-expanded={hintOpen} onClick={() => setHintOpen((o) => !o)}>
          Search syntax
        </button>
        {hintOpen && <p className="cv-search-syntax">Advanced: {SYNTAX_EXAMPLES.join(' · ')}</p>}
      </div>
    );
  }
  if (results.length === 0) {
    return (
      <div className="cv-view cv-search">
        <p className="cv-search-note">No results for “{text}”.</p>
      </div>
    );
  }
  return (
    <div className="cv-view cv-search">
      {albums.length > 0 && (
        <section className="cv-search-section" aria-label="Albums">
          <h2 className="cv-section-title">Albums</h2>
          <div className="cv-grid">
            {albums.map((a) => (
              <AlbumCard key={a.id} album={a} onOpen={() => navigate({ name: 'albums' })} />
            ))}
          </div>
        </section>
      )}
      {artists.length > 0 && (
        <section className="cv-search-section" aria-label="Artists">
          <h2 className="cv-section-title">Artists</h2>
          <div className="cv-search-chips">
            {artists.map((name) => (
              <button key={name} type="button" className="cv-search-chip" title={name} onClick={() => navigate({ name: 'artists' })}>
                {name}
              </button>
            ))}
          </div>
        </section>
      )}
      <section className="cv-search-section" aria-label="Tracks">
        <h2 className="cv-section-title">Tracks</h2>
        <TrackTable tracks={results} showAlbum {...table} />
      </section>
    </div>
  );
}
