import { useState } from 'react';
import { call } from '../../bridge/commands';
import type { FacetRow, Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { emptyIcon, Tabs } from './shared';

type Tab = 'genres' | 'decades' | 'formats';
const LISTS = { genres: 'list_genres', decades: 'list_decades', formats: 'list_formats' } as const;

/** The command and arguments that list one tile's tracks ("1990s" is decade 1990). */
export function facetQuery(tab: Tab, name: string) {
  if (tab === 'decades') return { cmd: 'decade_tracks', args: { decade: Number(name.replace(/\D/g, '')) } } as const;
  if (tab === 'formats') return { cmd: 'format_tracks', args: { format: name } } as const;
  return { cmd: 'genre_tracks', args: { name } } as const;
}

export function BrowseView() {
  const libraryVersion = useLibrarySelect((l) => l.version);
  const [tab, setTab] = useState<Tab>('genres');
  const [rows, setRows] = useState<FacetRow[]>([]);
  const [opened, setOpened] = useState<{ name: string; tracks: Track[]; tab: Tab; version: number } | null>(null);
  // An open tile closes with another tab or a library change.
  const facet = opened && opened.tab === tab && opened.version === libraryVersion ? opened : null;
  const table = usePlayList();

  useAnswer([tab, libraryVersion], () => call(LISTS[tab]), setRows, { onError: () => setRows([]) });

  const open = async (name: string) => {
    const { cmd, args } = facetQuery(tab, name);
    const version = libraryVersion;
    try {
      setOpened({ name, tracks: await call(cmd, args), tab, version });
    } catch {
      // The grid stays.
    }
  };

  if (facet) {
    return (
      <div className="cv-view">
        <button type="button" className="cv-detail-back" onClick={() => setOpened(null)}>
          <Mark name="chevronLeft" size={14} /> Browse
        </button>
        <h1 className="cv-home-greeting">{facet.name}</h1>
        <TrackTable tracks={facet.tracks} showAlbum {...table} />
      </div>
    );
  }
  if (rows.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('grid')} title="Nothing to browse yet" subtitle="Scan a music folder with tagged files to browse by genre, decade, and format." />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <Tabs<Tab> tabs={[['genres', 'Genres'], ['decades', 'Decades'], ['formats', 'Formats']]} active={tab} onChange={setTab} />
      <div className="cv-artist-grid">
        {rows.map((r) => (
          <button key={r.name} type="button" className="cv-tile cv-artist-tile" onClick={() => void open(r.name)}>
            <span className="cv-artist-tile-name" title={r.name}>
              {r.name}
              {r.is_lossless === true && <span className="cv-lossless-badge">Lossless</span>}
            </span>
            <span className="cv-artist-tile-meta">
              {formatCount(r.track_count, 'track')} · {formatCount(r.album_count, 'album')}
            </span>
          </button>
        ))}
      </div>
    </div>
  );
}
