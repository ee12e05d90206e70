import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import type { Track } from '../../bridge/records';
import { usePlayerSelect } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { RenameDialog } from '../dialogs/RenameDialog';
import { TagEditorDialog } from '../dialogs/TagEditorDialog';
import { formatDurationMs } from '../format';
import { useLatest } from '../useLatest';
import { useGridKeys } from '../useGridKeys';
import { useWindow } from '../useWindow';
import { Mark, PlayingBars } from '../marks';
import { BulkBar } from './BulkBar';
import { clickCheckbox, displayOrder, formatText, gridColumns, nextSort, ROW_HEIGHT, type Selection, type SortKey, type SortState } from './tableLogic';
import { TrackMenu } from './TrackMenu';
import { TrackRowActions } from './TrackRowActions';
import { useTrackMarks } from './useTrackMarks';
import './tracks.css';

export interface TrackTableProps {
  tracks: Track[];
  currentTrackId: number | null | undefined;
  /** Plays one row: `position` indexes `tracks`, whatever the order on screen. */
  onPlay?: (position: number) => void;
  /** Plays the list as shown (sorted as on screen) from the clicked row; used before `onPlay`. */
  onPlayFrom?: (ids: number[], start: number) => void;
  showAlbum?: boolean;
  showArtist?: boolean;
  showFormat?: boolean;
  /** False where the rows have no real duration (stand-ins for tracks only known by id). */
  showDuration?: boolean;
  sortable?: boolean;
  actions?: (track: Track, row: number) => ReactNode;
  /** How many buttons `actions` puts in a row; the actions column is made that much wider. */
  actionCount?: number;
  emptyMessage?: string;
}

interface OpenMenu {
  track: Track;
  /** The display row it was opened for. */
  row: number;
  x: number;
  y: number;
  /** Where the focus goes back to when the menu closes: what had it when the menu opened. */
  returnTo: HTMLElement | null;
}

interface OpenDialog {
  kind: 'tags' | 'rename';
  track: Track;
  /** The display row it was opened from. */
  row: number;
  /** The row's button that opened it; none when a menu item did, which is gone with its menu. */
  returnTo: HTMLElement | null;
}

const UNAVAILABLE_TIP = 'Its file was not found at the last scan: check that its music folder is there, then rescan the library.';

export function TrackTable(props: TrackTableProps) {
  const { tracks, currentTrackId, onPlay, onPlayFrom, showAlbum = false, showArtist = true, showFormat = false, showDuration = true, sortable = false, actions, actionCount = 0 } = props;
  const playing = usePlayerSelect((p) => p.state === 'playing');
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [selection, setSelection] = useState<Selection>({ ids: [], anchor: null });
  const [sort, setSort] = useState<SortState>({ key: 'title', ascending: true });
  const body = useRef<HTMLDivElement>(null);
  const { mark, shownTrack, rate, love } = useTrackMarks(tracks);
  useEffect(() => {
    trackCache.put(tracks);
  }, [tracks]);

  const order = useMemo(() => displayOrder(tracks, sortable ? sort : null), [tracks, sortable, sort]);
  const displayIds = useMemo(() => order.map((i) => tracks[i].id), [order, tracks]);
  // Read by a dialog that closes after an await, when the list may have been reloaded.
  const shownIds = useLatest(displayIds);
  const selected = useMemo(() => new Set(selection.ids), [selection.ids]);
  const { first, last, update } = useWindow(body, { count: order.length, rows: ROW_HEIGHT });

  const playable = !!(onPlayFrom ?? onPlay);
  const play = (displayRow: number) => (onPlayFrom ? onPlayFrom(displayIds, displayRow) : onPlay?.(order[displayRow]));
  // A row is the table's one tab stop and plays on Enter.
  const keys = useGridKeys({ body, count: order.length, rowHeight: ROW_HEIGHT, first, last, update, onEnter: playable ? play : undefined });

  if (tracks.length === 0) return <div className="cv-track-empty">{props.emptyMessage ?? 'No tracks'}</div>;

  const grid = { gridTemplateColumns: gridColumns({ showAlbum, showArtist, showFormat, showDuration, extraActions: actions ? actionCount : 0 }) };

  const header = (key: SortKey, label: string) => {
    if (!sortable) return <div role="columnheader">{label}</div>;
    const active = sort.key === key;
    return (
      <div role="columnheader" aria-sort={active ? (sort.ascending ? 'ascending' : 'descending') : undefined}>
        <button type="button" className="cv-track-sort" onClick={() => setSort((s) => nextSort(s, key))}>
          {label}
          {/* The header's aria-sort says the order; the arrow is only drawn. */}
          <span className={`cv-sort-arrow${active ? ' is-active' : ''}`} aria-hidden="true">{sort.ascending || !active ? '▲' : '▼'}</span>
        </button>
      </div>
    );
  };

  // A closed dialog gives the focus back to the button that opened it, or else to its track's row
  // (the list may have changed under it: a saved tag can move the row).
  const closeDialog = () => {
    const was = dialog;
    setDialog(null);
    if (!was) return;
    if (was.returnTo?.isConnected) {
      was.returnTo.focus({ preventScroll: true });
      return;
    }
    const ids = shownIds.current;
    const row = ids[was.row] === was.track.id ? was.row : ids.indexOf(was.track.id);
    if (row >= 0) keys.focusRow(row);
  };
  const closeMenu = () => {
    const back = menu?.returnTo;
    setMenu(null);
    if (back?.isConnected) back.focus({ preventScroll: true });
    else keys.focusTabStop();
  };

  const row = (displayRow: number) => {
    const position = order[displayRow];
    const track = shownTrack(tracks[position]);
    const current = track.id === currentTrackId;
    const ticked = selected.has(track.id);
    const openMenu = (e: MouseEvent) => {
      e.preventDefault();
      setMenu({ track, row: displayRow, x: e.clientX, y: e.clientY, returnTo: document.activeElement as HTMLElement | null });
    };
    return (
      <div
        key={`${track.id}-${position}`}
        role="row"
        aria-rowindex={displayRow + 2}
        {...keys.rowProps(displayRow)}
        className={`cv-track-row${current ? ' current' : ''}${ticked ? ' is-selected' : ''}${track.unavailable ? ' is-unavailable' : ''}`}
        style={{ ...grid, top: displayRow * ROW_HEIGHT }}
        onDoubleClick={() => play(displayRow)}
        onContextMenu={openMenu}
      >
        <div role="gridcell" className="cv-track-num">
          <input
            type="checkbox"
            className="cv-row-select"
            title="Select"
            aria-label={`Select ${track.title}`}
            checked={ticked}
            onClick={(e) => {
              e.stopPropagation();
              const shift = e.shiftKey;
              setSelection((s) => clickCheckbox(s, displayIds, displayRow, shift));
            }}
            onDoubleClick={(e) => e.stopPropagation()}
            onChange={() => {}}
          />
          {current && playing ? (
            <PlayingBars label="Now playing" />
          ) : current ? (
            <span className="cv-track-paused">❚❚</span>
          ) : (
            <span className="cv-track-no">{track.track_no ?? displayRow + 1}</span>
          )}
          {playable && (
            <button type="button" className="cv-track-play" aria-label={`Play ${track.title}`} data-tip="Play" onClick={() => play(displayRow)}>
              <Mark name="play" size={12} />
            </button>
          )}
        </div>
        {track.unavailable ? (
          // The mark ahead of the title, so a long title's ellipsis never hides it; the title's
          // tooltip is on its own text, or the mark would show it beside the mark's own.
          <div role="gridcell" className="cv-track-title">
            <span className="cv-track-unavailable" data-tip={UNAVAILABLE_TIP}>
              Unavailable
            </span>
            <span title={track.title}>{track.title}</span>
          </div>
        ) : (
          <div role="gridcell" className="cv-track-title" title={track.title}>
            {track.title}
          </div>
        )}
        {/* A text cut with an ellipsis shows whole in its tooltip. */}
        {showAlbum && (
          <div role="gridcell" title={track.album ?? undefined}>
            {track.album ?? '—'}
          </div>
        )}
        {showArtist && (
          <div role="gridcell" title={track.artist ?? undefined}>
            {track.artist ?? '—'}
          </div>
        )}
        {showFormat && (
          <div role="gridcell" className="cv-track-format" title={formatText(track)}>
            {formatText(track)}
          </div>
        )}
        {showDuration && (
          <div role="gridcell" className="cv-track-dur">
            {formatDurationMs(track.duration_ms)}
          </div>
        )}
        <TrackRowActions
          track={track}
          extra={actions?.(track, displayRow)}
          onRate={(n) => void rate(track, n)}
          onLove={() => void love(track)}
          onEdit={(trigger) => setDialog({ kind: 'tags', track, row: displayRow, returnTo: trigger })}
          menuOpen={menu?.track.id === track.id && menu.row === displayRow}
          onMenu={(x, y, returnTo) => setMenu({ track, row: displayRow, x, y, returnTo })}
        />
      </div>
    );
  };

  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i));

  return (
    <>
      <div className="cv-track-table" role="grid" aria-rowcount={order.length + 1}>
        <div role="row" aria-rowindex={1} className="cv-track-head" style={grid}>
          <div role="columnheader">#</div>
          {header('title', 'Title')}
          {showAlbum && header('album', 'Album')}
          {showArtist && header('artist', 'Artist')}
          {showFormat && <div role="columnheader">Format</div>}
          {showDuration && header('duration', 'Duration')}
          <div role="columnheader" aria-label="Actions" />
        </div>
        <div ref={body} className="cv-track-body" role="rowgroup" style={{ height: order.length * ROW_HEIGHT }} onKeyDown={keys.onKeyDown} onFocus={keys.onFocus}>
          {rows}
        </div>
      </div>
      {selection.ids.length > 0 && <BulkBar ids={selection.ids} onDone={() => setSelection({ ids: [], anchor: null })} onMarked={mark} />}
      {menu && (
        <TrackMenu
          track={shownTrack(menu.track)}
          x={menu.x}
          y={menu.y}
          onClose={closeMenu}
          onPlay={
            playable
              ? () => {
                  // The list may have changed under the open menu: play the row that shows its track.
                  const row = displayIds[menu.row] === menu.track.id ? menu.row : displayIds.indexOf(menu.track.id);
                  if (row >= 0) play(row);
                }
              : undefined
          }
          onRename={(t) => setDialog({ kind: 'rename', track: t, row: menu.row, returnTo: null })}
          onLoved={(t, loved) => mark([t.id], { loved })}
        />
      )}
      {dialog?.kind === 'tags' && <TagEditorDialog trackId={dialog.track.id} title={dialog.track.title} onClose={closeDialog} />}
      {dialog?.kind === 'rename' && <RenameDialog kind="track" id={dialog.track.id} name={dialog.track.title} onClose={closeDialog} />}
    </>
  );
}
