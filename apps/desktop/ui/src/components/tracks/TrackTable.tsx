import { useEffect, useMemo, useRef, useState, type ReactNode } from 'react';
import type { Track } from '../../bridge/records';
import { usePlayerSelect } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { RenameDialog } from '../dialogs/RenameDialog';
import { TagEditorDialog } from '../dialogs/TagEditorDialog';
import { useLatest } from '../useLatest';
import { useGridKeys, type GridKeys } from '../useGridKeys';
import { useWindow } from '../useWindow';
import { BulkBar } from './BulkBar';
import { clickCheckbox, displayOrder, gridColumns, nextSort, ROW_HEIGHT, type Selection, type SortState } from './tableLogic';
import { TrackHeader } from './TrackHeader';
import { TrackMenu } from './TrackMenu';
import { TrackRow } from './TrackRow';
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

export function TrackTable(props: TrackTableProps) {
  const { tracks, currentTrackId, onPlay, onPlayFrom, showAlbum = false, showArtist = true, showFormat = false, showDuration = true, sortable = false, actions, actionCount = 0 } = props;
  const playing = usePlayerSelect((p) => p.state === 'playing');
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
  const { menu, setMenu, closeMenu, dialog, setDialog, closeDialog } = usePopups(keys, shownIds);

  if (tracks.length === 0) return <div className="cv-track-empty">{props.emptyMessage ?? 'No tracks'}</div>;

  const columns = { showAlbum, showArtist, showFormat, showDuration };
  const grid = { gridTemplateColumns: gridColumns({ ...columns, extraActions: actions ? actionCount : 0 }) };

  const row = (displayRow: number) => {
    const position = order[displayRow];
    const track = shownTrack(tracks[position]);
    return (
      <TrackRow
        key={`${track.id}-${position}`}
        track={track}
        displayRow={displayRow}
        rowProps={keys.rowProps(displayRow)}
        style={{ ...grid, top: displayRow * ROW_HEIGHT }}
        columns={columns}
        current={track.id === currentTrackId}
        playing={playing}
        ticked={selected.has(track.id)}
        onPlay={playable ? () => play(displayRow) : undefined}
        onTick={(shift) => setSelection((s) => clickCheckbox(s, displayIds, displayRow, shift))}
        menuOpen={menu?.track.id === track.id && menu.row === displayRow}
        onMenu={(x, y, returnTo) => setMenu({ track, row: displayRow, x, y, returnTo })}
        extra={actions?.(track, displayRow)}
        onRate={(n) => void rate(track, n)}
        onLove={() => void love(track)}
        onEdit={(trigger) => setDialog({ kind: 'tags', track, row: displayRow, returnTo: trigger })}
      />
    );
  };

  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i));

  return (
    <>
      <div className="cv-track-table" role="grid" aria-rowcount={order.length + 1}>
        <TrackHeader style={grid} columns={columns} sortable={sortable} sort={sort} onSort={(key) => setSort((s) => nextSort(s, key))} />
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
                  const row = rowShowing(displayIds, menu.row, menu.track.id);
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

/** The row that shows a track: the one it was at if it is still there, else wherever it moved (-1 if gone). */
const rowShowing = (ids: number[], row: number, id: number) => (ids[row] === id ? row : ids.indexOf(id));

/** The table's open menu and dialog, each giving the focus back when it closes. */
function usePopups(keys: GridKeys, shownIds: { readonly current: number[] }) {
  const [menu, setMenu] = useState<OpenMenu | null>(null);
  const [dialog, setDialog] = useState<OpenDialog | null>(null);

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
    const row = rowShowing(shownIds.current, was.row, was.track.id);
    if (row >= 0) keys.focusRow(row);
  };
  const closeMenu = () => {
    const back = menu?.returnTo;
    setMenu(null);
    if (back?.isConnected) back.focus({ preventScroll: true });
    else keys.focusTabStop();
  };
  return { menu, setMenu, closeMenu, dialog, setDialog, closeDialog };
}
