import { useEffect, useMemo, useRef, useState, type MouseEvent, type ReactNode } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Track } from '../../bridge/records';
import { usePlayerSelect } from '../../stores/player';
import { useToast } from '../../stores/toasts';
import { trackCache } from '../../stores/trackCache';
import { RenameDialog } from '../dialogs/RenameDialog';
import { TagEditorDialog } from '../dialogs/TagEditorDialog';
import { formatDurationMs } from '../format';
import { useWindow } from '../useWindow';
import { Mark, PlayingBars } from '../marks';
import { BulkBar } from './BulkBar';
import { clickCheckbox, displayOrder, formatText, gridColumns, nextSort, ROW_HEIGHT, type Selection, type SortKey, type SortState } from './tableLogic';
import { TrackMenu } from './TrackMenu';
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

type Marks = Pick<Partial<Track>, 'rating' | 'loved'>;

export function TrackTable(props: TrackTableProps) {
  const { tracks, currentTrackId, onPlay, onPlayFrom, showAlbum = false, showArtist = true, showFormat = false, showDuration = true, sortable = false, actions, actionCount = 0 } = props;
  const playing = usePlayerSelect((p) => p.state === 'playing');
  const toast = useToast();
  const [menu, setMenu] = useState<{ track: Track; x: number; y: number } | null>(null);
  const [dialog, setDialog] = useState<{ kind: 'tags' | 'rename'; track: Track } | null>(null);
  const [selection, setSelection] = useState<Selection>({ ids: [], anchor: null });
  const [sort, setSort] = useState<SortState>({ key: 'title', ascending: true });
  const body = useRef<HTMLDivElement>(null);
  // Ratings and loved flags stored from this table, shown until the view hands it a new list
  // (which then carries them itself).
  const [marked, setMarked] = useState<{ list: Track[]; byId: Map<number, Marks> }>({ list: tracks, byId: new Map() });
  const marks = marked.list === tracks ? marked.byId : null;

  useEffect(() => {
    trackCache.put(tracks);
  }, [tracks]);

  const mark = (ids: number[], change: Marks) => {
    setMarked((old) => {
      const byId = new Map(old.list === tracks ? old.byId : []);
      for (const id of ids) byId.set(id, { ...byId.get(id), ...change });
      return { list: tracks, byId };
    });
    const byId = new Map(tracks.map((t) => [t.id, t]));
    trackCache.put(ids.flatMap((id) => (byId.has(id) ? [{ ...byId.get(id)!, ...change }] : [])));
  };
  const shownTrack = (track: Track): Track => {
    const change = marks?.get(track.id);
    return change ? { ...track, ...change } : track;
  };

  const order = useMemo(() => displayOrder(tracks, sortable ? sort : null), [tracks, sortable, sort]);
  const displayIds = useMemo(() => order.map((i) => tracks[i].id), [order, tracks]);
  const selected = useMemo(() => new Set(selection.ids), [selection.ids]);
  const { first, last } = useWindow(body, { count: order.length, rows: ROW_HEIGHT });

  if (tracks.length === 0) return <div className="cv-track-empty">{props.emptyMessage ?? 'No tracks'}</div>;

  const grid = { gridTemplateColumns: gridColumns({ showAlbum, showArtist, showFormat, showDuration, extraActions: actions ? actionCount : 0 }) };

  const rate = async (track: Track, n: number) => {
    const value = n === track.rating ? 0 : n;
    try {
      await call('track_set_rating', { id: track.id, rating: value });
      mark([track.id], { rating: value });
      toast(value === 0 ? 'Rating cleared' : `Rated ${value}/5`, 'success');
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };
  const love = async (track: Track) => {
    try {
      await call('track_set_loved', { id: track.id, loved: !track.loved });
      mark([track.id], { loved: !track.loved });
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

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

  const row = (displayRow: number) => {
    const position = order[displayRow];
    const track = shownTrack(tracks[position]);
    const current = track.id === currentTrackId;
    const ticked = selected.has(track.id);
    const rating = typeof track.rating === 'number' ? track.rating : 0;
    const loved = !!track.loved;
    const openMenu = (e: MouseEvent) => {
      e.preventDefault();
      setMenu({ track, x: e.clientX, y: e.clientY });
    };
    return (
      <div
        key={`${track.id}-${position}`}
        role="row"
        className={`cv-track-row${current ? ' current' : ''}${ticked ? ' is-selected' : ''}`}
        style={{ ...grid, top: displayRow * ROW_HEIGHT }}
        onDoubleClick={() => play(displayRow)}
        onContextMenu={openMenu}
      >
        <div role="cell" className="cv-track-num">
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
        <div role="cell" className="cv-track-title" title={track.title}>
          {track.title}
        </div>
        {showAlbum && <div role="cell">{track.album ?? '—'}</div>}
        {showArtist && <div role="cell">{track.artist ?? '—'}</div>}
        {showFormat && <div role="cell" className="cv-track-format">{formatText(track)}</div>}
        {showDuration && (
          <div role="cell" className="cv-track-dur">
            {formatDurationMs(track.duration_ms)}
          </div>
        )}
        <div role="cell" className="cv-track-actions" onDoubleClick={(e) => e.stopPropagation()}>
          {actions?.(track, displayRow)}
          <span className="cv-stars">
            {[1, 2, 3, 4, 5].map((n) => (
              <button
                key={n}
                type="button"
                className={`cv-star${n <= rating ? ' is-lit' : ''}`}
                aria-label={`Rate ${n}`}
                data-tip={`Rate ${n} of 5`}
                onClick={(e) => {
                  e.stopPropagation();
                  void rate(track, n);
                }}
              >
                ★
              </button>
            ))}
          </span>
          <button type="button" className={`cv-icon-btn cv-love${loved ? ' is-lit' : ''}`} aria-label={loved ? 'Unlove' : 'Love'} data-tip="Love" onClick={() => void love(track)}>
            <Mark name={loved ? 'heartFilled' : 'heart'} size={14} />
          </button>
          <button
            type="button"
            className="cv-icon-btn"
            aria-label={`Edit tags for ${track.title}`}
            data-tip="Edit tags"
            onClick={(e) => {
              e.stopPropagation();
              setDialog({ kind: 'tags', track });
            }}
          >
            <Mark name="edit" size={14} />
          </button>
          <button
            type="button"
            className="cv-icon-btn"
            aria-label="Track menu"
            data-tip="More: play next, add to queue, playlists, rename, reveal"
            onClick={(e) => {
              const r = e.currentTarget.getBoundingClientRect();
              setMenu({ track, x: r.left, y: r.bottom + 4 });
            }}
          >
            <Mark name="more" size={14} />
          </button>
        </div>
      </div>
    );
  };

  const rows: ReactNode[] = [];
  for (let i = first; i < last; i++) rows.push(row(i));

  return (
    <>
      <div className="cv-track-table" role="table">
        <div role="row" className="cv-track-head" style={grid}>
          <div role="columnheader">#</div>
          {header('title', 'Title')}
          {showAlbum && header('album', 'Album')}
          {showArtist && header('artist', 'Artist')}
          {showFormat && <div role="columnheader">Format</div>}
          {showDuration && header('duration', 'Duration')}
          <div role="columnheader" aria-label="Actions" />
        </div>
        <div ref={body} className="cv-track-body" role="rowgroup" style={{ height: order.length * ROW_HEIGHT }}>
          {rows}
        </div>
      </div>
      {selection.ids.length > 0 && <BulkBar ids={selection.ids} onDone={() => setSelection({ ids: [], anchor: null })} onMarked={mark} />}
      {menu && (
        <TrackMenu
          track={shownTrack(menu.track)}
          x={menu.x}
          y={menu.y}
          onClose={() => setMenu(null)}
          onRename={(t) => setDialog({ kind: 'rename', track: t })}
          onLoved={(t, loved) => mark([t.id], { loved })}
        />
      )}
      {dialog?.kind === 'tags' && <TagEditorDialog trackId={dialog.track.id} title={dialog.track.title} onClose={() => setDialog(null)} />}
      {dialog?.kind === 'rename' && <RenameDialog kind="track" id={dialog.track.id} name={dialog.track.title} onClose={() => setDialog(null)} />}
    </>
  );
}
