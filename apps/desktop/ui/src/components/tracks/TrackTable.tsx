import { useEffect, useLayoutEffect, useMemo, useRef, useState, type FocusEvent, type KeyboardEvent, type MouseEvent, type ReactNode } from 'react';
import type { Track } from '../../bridge/records';
import { usePlayerSelect } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { RenameDialog } from '../dialogs/RenameDialog';
import { TagEditorDialog } from '../dialogs/TagEditorDialog';
import { formatDurationMs } from '../format';
import { useLatest } from '../useLatest';
import { scrollParent, useWindow } from '../useWindow';
import { Mark, PlayingBars } from '../marks';
import { BulkBar } from './BulkBar';
import { gridMove, nearestControl } from './gridKeys';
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

// What in a row can take the focus, in the row's order (the view's own buttons included).
const CONTROLS = 'input, button, select, a[href]';
const rowControls = (row: HTMLElement) => [...row.querySelectorAll<HTMLElement>(CONTROLS)];
const canFocus = (el: HTMLElement) => !(el as HTMLButtonElement).disabled;

export function TrackTable(props: TrackTableProps) {
  const { tracks, currentTrackId, onPlay, onPlayFrom, showAlbum = false, showArtist = true, showFormat = false, showDuration = true, sortable = false, actions, actionCount = 0 } = props;
  const playing = usePlayerSelect((p) => p.state === 'playing');
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);
  const [selection, setSelection] = useState<Selection>({ ids: [], anchor: null });
  const [sort, setSort] = useState<SortState>({ key: 'title', ascending: true });
  const body = useRef<HTMLDivElement>(null);
  // The row that is the table's one tab stop, and a focus move that waits for its row to render.
  const [tabRow, setTabRow] = useState(0);
  const pendingFocus = useRef<{ row: number; control: number } | null>(null);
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

  // Focuses a row (control -1) or one of its controls; false while the row is not rendered.
  const focusSpot = (row: number, control: number): boolean => {
    const el = body.current?.querySelector<HTMLElement>(`[data-row="${row}"]`);
    if (!el) return false;
    const controls = rowControls(el);
    const at = nearestControl(controls.map(canFocus), control);
    (at < 0 ? el : controls[at]).focus({ preventScroll: true });
    el.scrollIntoView?.({ block: 'nearest' });
    return true;
  };
  // A row far from the rendered ones is scrolled to first; the focus follows once it renders.
  const moveFocus = (row: number, control: number) => {
    setTabRow(row);
    if (focusSpot(row, control)) return;
    pendingFocus.current = { row, control };
    const el = body.current;
    const pane = scrollParent(el);
    if (!el || !pane) return;
    const top = el.getBoundingClientRect().top + row * ROW_HEIGHT;
    const view = pane.getBoundingClientRect();
    if (top < view.top) pane.scrollTop -= view.top - top;
    else if (top + ROW_HEIGHT > view.bottom) pane.scrollTop += top + ROW_HEIGHT - view.bottom;
    update();
  };
  // The move's own render has the row, or the row cannot be scrolled to: tried once either way,
  // so a later render never pulls the focus back to it.
  useLayoutEffect(() => {
    const wanted = pendingFocus.current;
    pendingFocus.current = null;
    if (wanted) focusSpot(wanted.row, wanted.control);
  });
  // Only the tab-stop row is in the tab order; the controls inside rows, the view's own buttons
  // among them, are reached with the arrow keys, so Tab leaves the table instead of walking it.
  useLayoutEffect(() => {
    body.current?.querySelectorAll<HTMLElement>(CONTROLS).forEach((c) => {
      if (c.tabIndex !== -1) c.tabIndex = -1;
    });
  });

  if (tracks.length === 0) return <div className="cv-track-empty">{props.emptyMessage ?? 'No tracks'}</div>;

  const grid = { gridTemplateColumns: gridColumns({ showAlbum, showArtist, showFormat, showDuration, extraActions: actions ? actionCount : 0 }) };

  const header = (key: SortKey, label: string) => {
    if (!sortable) return <div role="columnheader">{label}</div>;
    const active = sort.key === key;
    return (
      <div role="columnheader" aria-sort={active ? (sort.ascending ? 'ascending' : 'descending') : undefined}>
        <button type="button" className="cv-track-sort" onClick={() => setSort((s) => nextSort(s, key))}>
          {label}
          <span className={`cv-sort-arrow${active ? ' is-active' : ''}`}>{sort.ascending || !active ? '▲' : '▼'}</span>
        </button>
      </div>
    );
  };

  const playable = !!(onPlayFrom ?? onPlay);
  const play = (displayRow: number) => (onPlayFrom ? onPlayFrom(displayIds, displayRow) : onPlay?.(order[displayRow]));
  // The tab stop stays on a rendered row, or Tab would pass the table by.
  const tabStop = tabRow >= first && tabRow < last ? tabRow : first;

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    const target = e.target as HTMLElement;
    const rowEl = target.closest<HTMLElement>('.cv-track-row');
    if (!rowEl?.dataset.row) return;
    const row = Number(rowEl.dataset.row);
    if (target === rowEl && e.key === 'Enter' && !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey) {
      if (!playable) return;
      e.preventDefault();
      play(row);
      return;
    }
    const controls = rowControls(rowEl);
    const control = target === rowEl ? -1 : controls.indexOf(target);
    if (target !== rowEl && control < 0) return;
    const page = Math.max(1, Math.floor((scrollParent(body.current)?.clientHeight ?? window.innerHeight) / ROW_HEIGHT) - 1);
    const next = gridMove(e, { row, control }, { rows: order.length, page, controls: controls.map(canFocus) });
    if (!next) return;
    e.preventDefault();
    moveFocus(next.row, next.control);
  };
  // A click or a Tab into a row makes it the tab stop.
  const onFocus = (e: FocusEvent<HTMLDivElement>) => {
    const row = (e.target as HTMLElement).closest<HTMLElement>('.cv-track-row')?.dataset.row;
    if (row !== undefined) setTabRow(Number(row));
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
    if (row >= 0) moveFocus(row, -1);
  };
  const closeMenu = () => {
    const back = menu?.returnTo;
    setMenu(null);
    if (back?.isConnected) back.focus({ preventScroll: true });
    else focusSpot(tabStop, -1);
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
        tabIndex={displayRow === tabStop ? 0 : -1}
        data-row={displayRow}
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
        <div role="gridcell" className="cv-track-title" title={track.title}>
          {/* Ahead of the title, so a long title's ellipsis never hides it. */}
          {track.unavailable && (
            <span className="cv-track-unavailable" data-tip={UNAVAILABLE_TIP}>
              Unavailable
            </span>
          )}
          {track.title}
        </div>
        {showAlbum && <div role="gridcell">{track.album ?? '—'}</div>}
        {showArtist && <div role="gridcell">{track.artist ?? '—'}</div>}
        {showFormat && <div role="gridcell" className="cv-track-format">{formatText(track)}</div>}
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
        <div ref={body} className="cv-track-body" role="rowgroup" style={{ height: order.length * ROW_HEIGHT }} onKeyDown={onKeyDown} onFocus={onFocus}>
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
