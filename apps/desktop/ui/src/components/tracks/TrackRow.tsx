import type { CSSProperties, ReactNode } from 'react';
import type { Track } from '../../bridge/records';
import { formatDurationMs } from '../format';
import type { GridRowProps } from '../useGridKeys';
import { Mark, PlayingBars } from '../marks';
import { formatText, type TableColumns } from './tableLogic';
import { TrackRowActions } from './TrackRowActions';

const UNAVAILABLE_TIP = 'Its file was not found at the last scan: check that its music folder is there, then rescan the library.';

export interface TrackRowProps {
  /** The track as shown: with the marks stored from this table. */
  track: Track;
  /** Its row on screen, counted from 0. */
  displayRow: number;
  rowProps: GridRowProps;
  style: CSSProperties;
  columns: Omit<TableColumns, 'extraActions'>;
  current: boolean;
  playing: boolean;
  ticked: boolean;
  /** Plays the row; without it there is no play button and a double click does nothing. */
  onPlay?: () => void;
  /** The row's checkbox was clicked, with Shift held or not. */
  onTick: (shift: boolean) => void;
  menuOpen: boolean;
  onMenu: (x: number, y: number, returnTo: HTMLElement | null) => void;
  extra?: ReactNode;
  onRate: (stars: number) => void;
  onLove: () => void;
  onEdit: (trigger: HTMLElement) => void;
}

/** One track of a table: its number, title, the columns the view shows, and its actions. */
export function TrackRow(props: TrackRowProps) {
  const { track, displayRow, columns, current, ticked, onPlay } = props;
  return (
    <div
      role="row"
      aria-rowindex={displayRow + 2}
      {...props.rowProps}
      className={`cv-track-row${current ? ' current' : ''}${ticked ? ' is-selected' : ''}${track.unavailable ? ' is-unavailable' : ''}`}
      style={props.style}
      onDoubleClick={() => onPlay?.()}
      onContextMenu={(e) => {
        e.preventDefault();
        props.onMenu(e.clientX, e.clientY, document.activeElement as HTMLElement | null);
      }}
    >
      <NumberCell {...props} />
      <TitleCell track={track} />
      {/* A text cut with an ellipsis shows whole in its tooltip. */}
      {columns.showAlbum && (
        <div role="gridcell" title={track.album ?? undefined}>
          {track.album ?? '—'}
        </div>
      )}
      {columns.showArtist && (
        <div role="gridcell" title={track.artist ?? undefined}>
          {track.artist ?? '—'}
        </div>
      )}
      {columns.showFormat && (
        <div role="gridcell" className="cv-track-format" title={formatText(track)}>
          {formatText(track)}
        </div>
      )}
      {columns.showDuration && (
        <div role="gridcell" className="cv-track-dur">
          {formatDurationMs(track.duration_ms)}
        </div>
      )}
      <TrackRowActions
        track={track}
        extra={props.extra}
        onRate={props.onRate}
        onLove={props.onLove}
        onEdit={props.onEdit}
        menuOpen={props.menuOpen}
        onMenu={props.onMenu}
      />
    </div>
  );
}

/** The row's checkbox, its number or what is playing, and its play button. */
function NumberCell({ track, displayRow, current, playing, ticked, onPlay, onTick }: TrackRowProps) {
  return (
    <div role="gridcell" className="cv-track-num">
      <input
        type="checkbox"
        className="cv-row-select"
        title="Select"
        aria-label={`Select ${track.title}`}
        checked={ticked}
        onClick={(e) => {
          e.stopPropagation();
          onTick(e.shiftKey);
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
      {onPlay && (
        <button type="button" className="cv-track-play" aria-label={`Play ${track.title}`} data-tip="Play" onClick={onPlay}>
          <Mark name="play" size={12} />
        </button>
      )}
    </div>
  );
}

function TitleCell({ track }: { track: Track }) {
  if (!track.unavailable) {
    return (
      <div role="gridcell" className="cv-track-title" title={track.title}>
        {track.title}
      </div>
    );
  }
  // The mark ahead of the title, so a long title's ellipsis never hides it; the title's
  // tooltip is on its own text, or the mark would show it beside the mark's own.
  return (
    <div role="gridcell" className="cv-track-title">
      <span className="cv-track-unavailable" data-tip={UNAVAILABLE_TIP}>
        Unavailable
      </span>
      <span title={track.title}>{track.title}</span>
    </div>
  );
}
