import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Inbox, Track } from '../../bridge/records';
import { useEvent } from '../../bridge/useEvent';
import { ArtImage } from '../../components/ArtImage';
import { EmptyState } from '../../components/EmptyState';
import { formatCount, formatSize } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { useLibrary } from '../../stores/library';
import { usePlayer } from '../../stores/player';
import { useSlsk } from '../../stores/slsk';
import { useToast } from '../../stores/toasts';
import { activeTransfers } from '../../components/transfers';
import { albumCards, albumKey, nowSecs, readInbox, shownTracks, type InboxFilter } from './inbox';
import { DeleteDialog, MoveDialog } from './InboxDialogs';
import { InProgress } from './InProgress';

type Tab = 'albums' | 'tracks';

const TABS: { key: Tab; label: string }[] = [
  { key: 'albums', label: 'Albums' },
  { key: 'tracks', label: 'Tracks' },
];
const FILTERS: { key: InboxFilter; label: string }[] = [
  { key: 'all', label: 'All' },
  { key: 'week', label: 'This week' },
  { key: 'lossless', label: 'Lossless' },
];
const grouped = new Intl.NumberFormat('en-US');
const ids = (tracks: Track[]) => tracks.map((t) => t.id);

/** The inbox, loaded after a scan of the download folder and again on every library change. */
function useInbox() {
  const [inbox, setInbox] = useState<Inbox | null>(null);
  const latest = useRef(0);
  const mounted = useRef(true);

  // Only the answer of the newest request counts, so a slow old one never overwrites a fresh one.
  const load = useCallback(async () => {
    const mine = ++latest.current;
    let next: Inbox | null;
    try {
      next = readInbox(await call('downloads_list'));
    } catch {
      next = null;
    }
    if (mounted.current && mine === latest.current) setInbox(next);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void call('downloads_scan')
      .catch(() => undefined)
      .then(() => (mounted.current ? load() : undefined));
    return () => {
      mounted.current = false;
    };
  }, [load]);

  useEvent('library://changed', () => void load());
  return { inbox, load };
}

function StatusPill() {
  const slsk = useSlsk();
  const { status } = slsk;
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

export function DownloadsView() {
  const slsk = useSlsk();
  const player = usePlayer();
  const library = useLibrary();
  const toast = useToast();
  const { inbox, load } = useInbox();
  const [tab, setTab] = useState<Tab>('albums');
  const [filter, setFilter] = useState<InboxFilter>('all');
  const [openAlbum, setOpenAlbum] = useState<string | null>(null);
  const [moveIds, setMoveIds] = useState<number[] | null>(null);
  const [deleteIds, setDeleteIds] = useState<number[] | null>(null);

  const active = useMemo(() => activeTransfers(slsk.transfers), [slsk.transfers]);
  const shown = useMemo(() => shownTracks(inbox?.tracks ?? [], filter, nowSecs()), [inbox, filter]);
  const cards = useMemo(() => albumCards(inbox?.albums ?? [], shown), [inbox, shown]);

  // A drop in the active count means a transfer finished or went away: its file may have arrived.
  const lastActive = useRef(active.length);
  useEffect(() => {
    if (active.length < lastActive.current) void load();
    lastActive.current = active.length;
  }, [active.length, load]);

  const quiet = (run: () => Promise<unknown>) => void run().catch((e) => toast(errorText(e), 'error'));
  const reveal = (path: string) => quiet(() => call('reveal_in_finder', { path }));
  const openFolder = () =>
    quiet(async () => {
      const cfg = await call('get_config');
      await call('reveal_in_finder', { path: cfg.download_dir });
    });
  const cleanup = () =>
    quiet(async () => {
      const n = await call('downloads_cleanup');
      toast(`Cleaned up ${grouped.format(n)} moved ${n === 1 ? 'entry' : 'entries'}`, 'success');
      await load();
    });
  const play = (tracks: Track[], from: number) => void player.playQueue(ids(tracks), from);
  // The tables queue their rows as shown, sorted as on screen.
  const playFrom = (trackIds: number[], from: number) => void player.playQueue(trackIds, from);
  const currentId = player.currentTrack?.id;

  if (!inbox) return <div className="cv-view cv-dl-loading">Loading downloads…</div>;

  if (inbox.tracks.length === 0) {
    if (active.length === 0) {
      return (
        <div className="cv-view">
          <EmptyState
            icon={<Icon name="download" size={32} />}
            title="No downloads yet"
            subtitle="Grab something from Soulseek and it lands here — then move it into your music folders, organized your way."
          />
        </div>
      );
    }
    return (
      <div className="cv-view cv-dl">
        <h2 className="cv-dl-heading">Your grabs</h2>
        <InProgress active={active} />
        <p className="cv-hint">Files appear here the moment they finish — then you can move them into your music folders.</p>
      </div>
    );
  }

  const stats = [formatCount(cards.length, 'album'), formatCount(shown.length, 'track'), formatSize(inbox.total_size)];
  if (active.length > 0) stats.push(formatCount(active.length, 'active download'));
  if (inbox.last_7d > 0) stats.push(`${grouped.format(inbox.last_7d)} new this week`);

  const afterDelete = () => {
    setDeleteIds(null);
    setOpenAlbum(null);
    void load();
  };
  const afterMove = () => {
    setMoveIds(null);
    void load();
  };

  return (
    <div className="cv-view cv-dl">
      <div className="cv-dl-head">
        <h2 className="cv-dl-heading">Your grabs</h2>
        <StatusPill />
      </div>
      <p className="cv-dl-stats">{stats.join(' · ')}</p>
      {active.length > 0 && <InProgress active={active} />}
      <div className="cv-dl-controls">
        <div className="cv-dl-tabs" role="tablist">
          {TABS.map((t) => (
            <button key={t.key} type="button" role="tab" aria-selected={tab === t.key} className={`cv-dl-tab${tab === t.key ? ' cv-dl-active' : ''}`} onClick={() => setTab(t.key)}>
              {t.label}
            </button>
          ))}
        </div>
        <div className="cv-dl-chips">
          {FILTERS.map((f) => (
            <button key={f.key} type="button" aria-pressed={filter === f.key} className={`cv-dl-chip${filter === f.key ? ' cv-dl-active' : ''}`} onClick={() => setFilter(f.key)}>
              {f.label}
            </button>
          ))}
        </div>
        <span className="cv-dl-spacer" />
        <button type="button" className="cv-btn cv-btn-small" data-tip="Open the downloads folder in Finder" onClick={openFolder}>
          <Icon name="folder" size={14} /> Folder
        </button>
        {inbox.gone_count > 0 && (
          <button type="button" className="cv-btn cv-btn-small" data-tip="Remove entries whose files were already moved or deleted" onClick={cleanup}>
            Clean up moved ({grouped.format(inbox.gone_count)})
          </button>
        )}
      </div>
      {library.config?.organize?.auto_organize_downloads && (
        <p className="cv-hint">
          Auto-organize is on in Settings — completed downloads are already moving into your library structure automatically.
        </p>
      )}

      {tab === 'albums' ? (
        <>
          <div className="cv-dl-grid">
            {cards.map(({ album, members }) => {
              const key = albumKey(album);
              const expanded = openAlbum === key;
              const act = (run: () => void) => (e: MouseEvent) => {
                e.stopPropagation();
                run();
              };
              return (
                <div key={key} className={`cv-dl-card${expanded ? ' cv-dl-open' : ''}`} onClick={() => setOpenAlbum(expanded ? null : key)}>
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
                    <button type="button" className="cv-btn cv-btn-small cv-btn-primary" onClick={act(() => play(members, 0))}>
                      <Mark name="play" size={12} /> Play
                    </button>
                    <button type="button" className="cv-btn cv-btn-small" data-tip="Move these files into your music folders (organized or flat)" onClick={act(() => setMoveIds(ids(members)))}>
                      Move…
                    </button>
                    <button type="button" className="cv-icon-btn" aria-label="Reveal in Finder" data-tip="Reveal in Finder" onClick={act(() => reveal(members[0].path))}>
                      <Icon name="folder" size={14} />
                    </button>
                    <button type="button" className="cv-icon-btn" aria-label="Move to Trash" data-tip="Move to Trash" onClick={act(() => setDeleteIds(ids(members)))}>
                      <Icon name="bin" size={14} />
                    </button>
                  </div>
                </div>
              );
            })}
          </div>
          {cards
            .filter(({ album }) => albumKey(album) === openAlbum)
            .map(({ album, members }) => (
              <section key={albumKey(album)} className="cv-dl-panel" aria-label={album.title}>
                <TrackTable tracks={members} currentTrackId={currentId} onPlayFrom={playFrom} showArtist showFormat sortable />
              </section>
            ))}
        </>
      ) : (
        <>
          <div className="cv-dl-bulk">
            <button type="button" className="cv-btn cv-btn-small" onClick={() => setMoveIds(ids(shown))}>
              Move all to music folder…
            </button>
            <button type="button" className="cv-btn cv-btn-small" onClick={() => setDeleteIds(ids(shown))}>
              Trash all
            </button>
          </div>
          <TrackTable
            tracks={shown}
            currentTrackId={currentId}
            onPlayFrom={playFrom}
            showAlbum
            showArtist={false}
            showFormat
            sortable
            actions={(track) => (
              <>
                <button type="button" className="cv-icon-btn" aria-label="Move to music folder" data-tip="Move to music folder" onClick={() => setMoveIds([track.id])}>
                  <Mark name="down" size={14} />
                </button>
                <button type="button" className="cv-icon-btn" aria-label="Move to Trash" data-tip="Move to Trash" onClick={() => setDeleteIds([track.id])}>
                  <Icon name="bin" size={14} />
                </button>
              </>
            )}
          />
        </>
      )}

      {deleteIds && deleteIds.length > 0 && <DeleteDialog ids={deleteIds} onClose={() => setDeleteIds(null)} onDone={afterDelete} />}
      {moveIds && moveIds.length > 0 && <MoveDialog ids={moveIds} onClose={() => setMoveIds(null)} onDone={afterMove} />}
    </div>
  );
}
