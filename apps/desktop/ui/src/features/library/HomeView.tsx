import { createContext, useContext, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { LibraryStats, Track } from '../../bridge/records';
import { AlbumCard } from '../../components/AlbumCard';
import { ArtImage } from '../../components/ArtImage';
import { EmptyState } from '../../components/EmptyState';
import { formatCount, formatGrouped, formatTotalTime } from '../../components/format';
import type { Route } from '../../components/routes';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import { useToast } from '../../stores/toasts';
import { trackCache } from '../../stores/trackCache';
import { addedEntries, albumLookup, trackAlbumKey } from './homeEntries';
import { emptyIcon, type ViewProps } from './shared';

export function TrackCard({ track, tip }: { track: Track; tip?: string }) {
  const playQueue = usePlayerSelect((p) => p.playQueue);
  return (
    <button type="button" className="cv-album-card" title={tip} onClick={() => void playQueue([track.id])}>
      <ArtImage path={track.art_path} alt={track.title} className="cv-album-card-art" />
      <span className="cv-album-card-title" title={track.title}>
        {track.title}
      </span>
      <span className="cv-album-card-artist">{track.artist ?? 'Unknown artist'}</span>
    </button>
  );
}

function Section({ title, to, navigate, children }: { title: string; to: Route } & ViewProps & { children: React.ReactNode }) {
  return (
    <section className="cv-home-section">
      <div className="cv-home-section-head">
        <h2 className="cv-section-title">{title}</h2>
        <button type="button" className="cv-see-all" onClick={() => navigate(to)}>
          See all
        </button>
      </div>
      {children}
    </section>
  );
}

/** The home view's three lists, asked for at once; played and added are shown together. */
export interface HomeAsk {
  recent: Promise<[Track[], Track[]]>;
  /** The first 12 inbox tracks; a failure counts as an empty inbox. */
  inbox: Promise<Track[]>;
}

export function askHomeLists(): HomeAsk {
  const recent = Promise.all([call('recently_played', { limit: 20 }), call('recently_added', { limit: 24 })]);
  // May wait for a view to take it; until then a failure is no stray rejection.
  recent.catch(() => undefined);
  const inbox = call('downloads_list').then(
    (d) => d.tracks.slice(0, 12),
    () => [],
  );
  return { recent, inbox };
}

/**
 * Hands the lists the frame asked for at start to the first home view, once; null when they
 * were taken already or never asked for.
 */
export const StartupHomeLists = createContext<(() => HomeAsk | null) | null>(null);

interface HomeLists {
  played: Track[];
  added: Track[];
  inbox: Track[];
}

/** The library's totals, each a way into its view. */
function StatsRow({ stats, navigate }: { stats: LibraryStats; navigate: ViewProps['navigate'] }) {
  return (
    <div className="cv-home-head cv-home-head-right">
      <div className="cv-stats-row">
        <button type="button" className="cv-stat-link" onClick={() => navigate({ name: 'songs' })}>
          {formatCount(stats.track_count, 'track')}
        </button>
        <span>·</span>
        <button type="button" className="cv-stat-link" onClick={() => navigate({ name: 'albums' })}>
          {formatCount(stats.album_count, 'album')}
        </button>
        <span>·</span>
        <button type="button" className="cv-stat-link" onClick={() => navigate({ name: 'artists' })}>
          {formatCount(stats.artist_count, 'artist')}
        </button>
        <span>·</span>
        <span className="cv-stat-static">{formatTotalTime(stats.total_duration_ms)} of music</span>
      </div>
    </div>
  );
}

export function HomeView({ navigate }: ViewProps) {
  const version = useLibrarySelect((l) => l.version);
  const stats = useLibrarySelect((l) => l.stats);
  const albums = useLibrarySelect((l) => l.albums);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const toast = useToast();
  const takeStartup = useContext(StartupHomeLists);
  // Null until the first answers: the sections are not judged empty before they came.
  const [lists, setLists] = useState<HomeLists | null>(null);
  // The store's first load is asked for at start, before this view can ask for anything, so
  // its completion brings nothing the entry load lacks; only the reloads after it count.
  const reloads = Math.max(0, version - 1);

  useAnswer(
    reloads,
    () => {
      const ask = (reloads === 0 && takeStartup?.()) || askHomeLists();
      return Promise.all([ask.recent.then((lists) => ({ lists }), (error: unknown) => ({ error })), ask.inbox]);
    },
    ([recent, inbox]) => {
      if ('error' in recent) toast(errorText(recent.error), 'error');
      else {
        trackCache.put(recent.lists[0]);
        trackCache.put(recent.lists[1]);
      }
      // A failed recent list keeps the lists shown before.
      const [played, added] = 'lists' in recent ? recent.lists : [];
      setLists((old) => ({ played: played ?? old?.played ?? [], added: added ?? old?.added ?? [], inbox }));
    },
  );

  const open = (albumId: number) => navigate({ name: 'album', albumId });

  // Until the store's first answers the library is neither empty nor full: show nothing yet.
  if (version === 0) return <div className="cv-view" aria-busy="true" />;

  if (!stats || stats.track_count === 0) {
    return (
      <div className="cv-view">
        <EmptyState
          icon={emptyIcon('music')}
          title="Your library is empty"
          subtitle="Point Corvane at a folder full of music to get started."
          actionLabel="Add your music"
          onAction={() => void addFolders()}
        />
      </div>
    );
  }

  const { played = [], added = [], inbox = [] } = lists ?? {};
  const lookup = albumLookup(albums);
  const entries = addedEntries(added, lookup);

  return (
    <div className="cv-view" aria-busy={lists === null}>
      <StatsRow stats={stats} navigate={navigate} />
      {played.length > 0 && (
        <Section title="Recently played" to={{ name: 'history' }} navigate={navigate}>
          <div className="cv-scroll-row">
            {played.map((t, i) => {
              const album = lookup.get(trackAlbumKey(t));
              return album ? <AlbumCard key={i} album={album} onOpen={open} /> : <TrackCard key={i} track={t} />;
            })}
          </div>
        </Section>
      )}
      {inbox.length > 0 && (
        <Section title="Recently downloaded" to={{ name: 'downloads' }} navigate={navigate}>
          <div className="cv-scroll-row">
            {inbox.map((t, i) => (
              <TrackCard key={i} track={t} tip={t.path} />
            ))}
          </div>
        </Section>
      )}
      {entries.length > 0 && (
        <Section title="Recently added" to={{ name: 'songs' }} navigate={navigate}>
          <div className="cv-grid">{entries.map((e, i) => (e.kind === 'album' ? <AlbumCard key={i} album={e.item} onOpen={open} /> : <TrackCard key={i} track={e.item} />))}</div>
        </Section>
      )}
      {lists && played.length === 0 && added.length === 0 && (
        <EmptyState title="Nothing here yet" subtitle={`${formatGrouped(albums.length)} albums scanned — play something to fill this page.`} />
      )}
    </div>
  );
}
