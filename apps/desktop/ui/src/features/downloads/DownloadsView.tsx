import { useEffect, useMemo, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import type { TransferRow } from '../../bridge/records.gen';
import { EmptyState } from '../../components/EmptyState';
import { formatCount, formatGrouped, formatSize } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import { useSlskSelect } from '../../stores/slsk';
import { useQuiet, useToast } from '../../stores/toasts';
import { activeTransfers } from '../../components/transfers';
import { albumCards, albumKey, nowSecs, shownTracks, type InboxFilter } from './inbox';
import { DeleteDialog, MoveDialog } from './InboxDialogs';
import { AlbumGrid, InboxTabs, StatusPill, type InboxTab } from './InboxParts';
import { InProgress } from './InProgress';
import { useInbox } from './useInbox';

const ids = (tracks: Track[]) => tracks.map((t) => t.id);

/** The view without files: nothing at all yet, or only downloads on their way. */
function EmptyInbox({ active }: { active: TransferRow[] }) {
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

interface TracksTabProps {
  shown: Track[];
  currentId: number | undefined;
  onPlayFrom(trackIds: number[], from: number): void;
  onMove(ids: number[]): void;
  onDelete(ids: number[]): void;
}

/** The inbox's files as a table, each moved or trashed alone or all at once. */
function TracksTab({ shown, currentId, onPlayFrom, onMove, onDelete }: TracksTabProps) {
  return (
    <>
      <div className="cv-dl-bulk">
        <button type="button" className="cv-btn cv-btn-small" onClick={() => onMove(ids(shown))}>
          Move all to music folder…
        </button>
        <button type="button" className="cv-btn cv-btn-small" onClick={() => onDelete(ids(shown))}>
          Trash all
        </button>
      </div>
      <TrackTable
        tracks={shown}
        currentTrackId={currentId}
        onPlayFrom={onPlayFrom}
        showAlbum
        showArtist={false}
        showFormat
        sortable
        actionCount={2}
        actions={(track) => (
          <>
            <button type="button" className="cv-icon-btn" aria-label="Move to music folder" data-tip="Move to music folder" onClick={() => onMove([track.id])}>
              <Mark name="down" size={14} />
            </button>
            <button type="button" className="cv-icon-btn" aria-label="Move to Trash" data-tip="Move to Trash" onClick={() => onDelete([track.id])}>
              <Icon name="bin" size={14} />
            </button>
          </>
        )}
      />
    </>
  );
}

interface InboxControlsProps {
  tab: InboxTab;
  filter: InboxFilter;
  onTab(tab: InboxTab): void;
  onFilter(filter: InboxFilter): void;
  goneCount: number;
  onCleaned(): void;
}

/** The tabs and filter, the downloads folder, and the clean-up of entries whose files are gone. */
function InboxControls({ tab, filter, onTab, onFilter, goneCount, onCleaned }: InboxControlsProps) {
  const toast = useToast();
  const quiet = useQuiet();
  const openFolder = () =>
    quiet(async () => {
      const cfg = await call('get_config');
      await call('reveal_in_finder', { path: cfg.download_dir });
    });
  const cleanup = () =>
    quiet(async () => {
      const n = await call('downloads_cleanup');
      toast(`Cleaned up ${formatGrouped(n)} moved ${n === 1 ? 'entry' : 'entries'}`, 'success');
      onCleaned();
    });
  return (
    <div className="cv-dl-controls">
      <InboxTabs tab={tab} filter={filter} onTab={onTab} onFilter={onFilter} />
      <span className="cv-dl-spacer" />
      <button type="button" className="cv-btn cv-btn-small" data-tip="Open the downloads folder in Finder" onClick={openFolder}>
        <Icon name="folder" size={14} /> Folder
      </button>
      {goneCount > 0 && (
        <button type="button" className="cv-btn cv-btn-small" data-tip="Remove entries whose files were already moved or deleted" onClick={cleanup}>
          Clean up moved ({formatGrouped(goneCount)})
        </button>
      )}
    </div>
  );
}

export function DownloadsView() {
  const transfers = useSlskSelect((s) => s.transfers);
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const config = useLibrarySelect((l) => l.config);
  const { inbox, load } = useInbox();
  const [tab, setTab] = useState<InboxTab>('albums');
  const [filter, setFilter] = useState<InboxFilter>('all');
  const [openAlbum, setOpenAlbum] = useState<string | null>(null);
  const [moveIds, setMoveIds] = useState<number[] | null>(null);
  const [deleteIds, setDeleteIds] = useState<number[] | null>(null);

  const active = useMemo(() => activeTransfers(transfers), [transfers]);
  const shown = useMemo(() => shownTracks(inbox?.tracks ?? [], filter, nowSecs()), [inbox, filter]);
  const cards = useMemo(() => albumCards(inbox?.albums ?? [], shown), [inbox, shown]);

  // A drop in the active count means a transfer finished or went away: its file may have arrived.
  const lastActive = useRef(active.length);
  useEffect(() => {
    if (active.length < lastActive.current) void load();
    lastActive.current = active.length;
  }, [active.length, load]);

  const quiet = useQuiet();
  const reveal = (path: string) => quiet(() => call('reveal_in_finder', { path }));
  const play = (tracks: Track[], from: number) => void playQueue(ids(tracks), from);
  // The tables queue their rows as shown, sorted as on screen.
  const playFrom = (trackIds: number[], from: number) => void playQueue(trackIds, from);
  const currentId = currentTrack?.id;

  if (!inbox) return <div className="cv-view cv-dl-loading">Loading downloads…</div>;

  if (inbox.tracks.length === 0) return <EmptyInbox active={active} />;

  const stats = [formatCount(cards.length, 'album'), formatCount(shown.length, 'track'), formatSize(inbox.total_size)];
  if (active.length > 0) stats.push(formatCount(active.length, 'active download'));
  if (inbox.last_7d > 0) stats.push(`${formatGrouped(inbox.last_7d)} new this week`);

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
      <InboxControls tab={tab} filter={filter} onTab={setTab} onFilter={setFilter} goneCount={inbox.gone_count} onCleaned={() => void load()} />
      {config?.organize.auto_organize_downloads && (
        <p className="cv-hint">
          Auto-organize is on in Settings — completed downloads are already moving into your library structure automatically.
        </p>
      )}

      {tab === 'albums' ? (
        <>
          <AlbumGrid
            cards={cards}
            openAlbum={openAlbum}
            onOpen={setOpenAlbum}
            onPlay={(tracks) => play(tracks, 0)}
            onMove={setMoveIds}
            onReveal={reveal}
            onDelete={setDeleteIds}
          />
          {cards
            .filter(({ album }) => albumKey(album) === openAlbum)
            .map(({ album, members }) => (
              <section key={albumKey(album)} className="cv-dl-panel" aria-label={album.title}>
                <TrackTable tracks={members} currentTrackId={currentId} onPlayFrom={playFrom} showArtist showFormat sortable />
              </section>
            ))}
        </>
      ) : (
        <TracksTab shown={shown} currentId={currentId} onPlayFrom={playFrom} onMove={setMoveIds} onDelete={setDeleteIds} />
      )}

      {deleteIds && deleteIds.length > 0 && <DeleteDialog ids={deleteIds} onClose={() => setDeleteIds(null)} onDone={afterDelete} />}
      {moveIds && moveIds.length > 0 && <MoveDialog ids={moveIds} onClose={() => setMoveIds(null)} onDone={afterMove} />}
    </div>
  );
}
