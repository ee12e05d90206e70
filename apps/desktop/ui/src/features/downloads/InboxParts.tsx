import type { MouseEvent } from 'react';
import type { Track } from '../../bridge/records';
import { ArtImage } from '../../components/ArtImage';
import { formatCount, formatSize } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { TabList } from '../../components/TabList';
import { useSlskActions, useSlskSelect } from '../../stores/slsk';
import { albumKey, type AlbumCardEntry, type InboxFilter } from './inbox';

const ids = (tracks: Track[]) => tracks.map((t) => t.id);

export type InboxTab = 'albums' | 'tracks';

const TABS: { key: InboxTab; label: string }[] = [
  { key: 'albums', label: 'Albums' },
  { key: 'tracks', label: 'Tracks' },
];
const FILTERS: { key: InboxFilter; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'week', label: 'This week' },
  { key: 'lossless', label: 'Lossless' },
];

/** Whether Soulseek is connected, with the way to connect when it is not. */
export function StatusPill() {
  const slsk = useSlskActions();
  const status = useSlskSelect((s) => s.status);
  if (status.logged_in) {
    return (
      <span className="cv-pill cv-pill-on" title="Soulseek is connected">
        ● Connected as {status.username || 'you'}
      </span>
    );
  }
  if (status.running) return <span className="cv-pill cv-pill-wait">● Connecting…</span>;
  return (
    <>
      <span className="cv-pill cv-pill-off">● Offline</span>
      <button type="button" className="cv-btn cv-btn-small" onClick={() => void slsk.setup()}>
        Connect to Soulseek
      </button>
    </>
  );
}

interface AlbumGridProps {
  cards: AlbumCardEntry[];
  openAlbum: string | null;
  onOpen: (key: string | null) => void;
  onPlay: (tracks: Track[]) => void;
  onMove: (ids: number[]) => void;
  onReveal: (path: string) => void;
  onDelete: (ids: number[]) => void;
}

/** The inbox's albums as cards; a click opens one below the grid. */
export function AlbumGrid({ cards, openAlbum, onOpen, onPlay, onMove, onReveal, onDelete }: AlbumGridProps) {
  return (
    <div className="cv-dl-grid">
      {cards.map(({ album, members }) => {
        const key = albumKey(album);
        const expanded = openAlbum === key;
        const act = (run: () => void) => (e: MouseEvent) => {
          e.stopPropagation();
          run();
        };
        return (
          <div key={key} className={`cv-dl-card${expanded ? ' cv-dl-open' : ''}`} onClick={() => onOpen(expanded ? null : key)}>
            <button type="button" className="cv-dl-card-main" aria-expanded={expanded}>
              <ArtImage path={album.art_path} alt={album.title} className="cv-dl-card-art" />
              <span className="cv-dl-card-title cv-ellipsis" title={album.title}>
                {album.title}
              </span>
              <span className="cv-dl-card-artist cv-ellipsis">{album.artist ?? 'Unknown artist'}</span>
              <span className="cv-dl-card-meta">
                {formatCount(members.length, 'track')} · {formatSize(album.total_size)}
              </span>
            </button>
            <div className="cv-dl-card-actions">
              <button type="button" className="cv-btn cv-btn-small cv-btn-primary" onClick={act(() => onPlay(members))}>
                <Mark name="play" size={12} /> Play
              </button>
              <button type="button" className="cv-btn cv-btn-small" data-tip="Move these files into your music folders (organized or flat)" onClick={act(() => onMove(ids(members)))}>
                Move…
              </button>
              <button type="button" className="cv-icon-btn" aria-label="Reveal in Finder" data-tip="Reveal in Finder" onClick={act(() => onReveal(members[0].path))}>
                <Icon name="folder" size={14} />
              </button>
              <button type="button" className="cv-icon-btn" aria-label="Move to Trash" data-tip="Move to Trash" onClick={act(() => onDelete(ids(members)))}>
                <Icon name="bin" size={14} />
              </button>
            </div>
          </div>
        );
      })}
    </div>
  );
}

interface InboxTabsProps {
  tab: InboxTab;
  filter: InboxFilter;
  onTab: (tab: InboxTab) => void;
  onFilter: (filter: InboxFilter) => void;
}

/** The albums/tracks switch and the filter chips. */
export function InboxTabs({ tab, filter, onTab, onFilter }: InboxTabsProps) {
  return (
    <>
    <TabList className="cv-dl-tabs" tabs={TABS.map((t) => ({ key: t.key, content: t.label }))} active={tab} onChange={onTab} tabClass={(on) => `cv-dl-tab${on ? ' cv-dl-active' : ''}`} />
    <div className="cv-dl-chips">
      {FILTERS.map((f) => (
        <button key={f.key} type="button" aria-pressed={filter === f.key} className={`cv-dl-chip${filter === f.key ? ' cv-dl-active' : ''}`} onClick={() => onFilter(f.key)}>
          {f.label}
        </button>
      ))}
    </div>
    </>
  );
}
