import { useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { emptyIcon, Tabs } from './shared';

export const PAGE = 500;
type Tab = 'all' | 'loved' | 'top' | 'recent' | 'added';

const TABS: [Tab, string][] = [
  ['all', 'All'],
  ['loved', 'Loved'],
  ['top', 'Top rated'],
  ['recent', 'Recently played'],
  ['added', 'Recently added'],
];
// What a filter with nothing in it says under its chips.
const EMPTY: Record<Exclude<Tab, 'all'>, string> = {
  loved: 'No loved songs yet — the heart on a song puts it here.',
  top: 'No rated songs yet — rate a song with the stars.',
  recent: 'Nothing played yet.',
  added: 'No songs added yet.',
};
const SOURCES = {
  loved: 'loved_tracks',
  top: 'top_rated',
  recent: 'recently_played',
  added: 'recently_added',
} as const satisfies Record<Exclude<Tab, 'all'>, string>;

export function SongsView() {
  const version = useLibrarySelect((l) => l.version);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const [tab, setTab] = useState<Tab>('all');
  const [tracks, setTracks] = useState<Track[]>([]);
  const [page, setPage] = useState(0);
  const [more, setMore] = useState(false);
  const table = usePlayList();

  useAnswer(
    [tab, version],
    () => (tab === 'all' ? call('all_tracks_paged', { offset: 0, limit: PAGE }) : call(SOURCES[tab], { limit: PAGE })),
    (t) => {
      setTracks(t);
      setPage(0);
      setMore(tab === 'all' && t.length === PAGE);
    },
  );

  const loadMore = async () => {
    const offset = (page + 1) * PAGE;
    try {
      const next = await call('all_tracks_paged', { offset, limit: PAGE });
      setTracks((old) => [...old, ...next]);
      setPage((p) => p + 1);
      setMore(next.length === PAGE);
    } catch {
      // The list stays as it was.
    }
  };

  // Only an empty library replaces the view; an empty filter keeps its chips.
  if (tracks.length === 0 && tab === 'all') {
    return (
      <div className="cv-view">
        <EmptyState icon={emptyIcon('music')} title="No songs yet" subtitle="Songs appear here once you scan a music folder." actionLabel="Add your music" onAction={() => void addFolders()} />
      </div>
    );
  }
  return (
    <div className="cv-view">
      <Tabs<Tab> tabs={TABS} active={tab} onChange={setTab} />
      <TrackTable tracks={tracks} showAlbum showFormat sortable {...table} emptyMessage={tab === 'all' ? undefined : EMPTY[tab]} />
      {more && (
        <div className="cv-load-more">
          <button type="button" className="cv-btn" onClick={() => void loadMore()}>
            Load more ({(page + 1) * PAGE} shown)
          </button>
        </div>
      )}
    </div>
  );
}
