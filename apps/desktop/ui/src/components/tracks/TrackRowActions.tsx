import type { ReactNode } from 'react';
import type { Track } from '../../bridge/records';
import { Mark } from '../marks';

interface TrackRowActionsProps {
  track: Track;
  /** The view's own buttons, before the common ones. */
  extra: ReactNode;
  onRate: (stars: number) => void;
  onLove: () => void;
  /** Opens the tag editor; the focus goes back to `trigger` when it closes. */
  onEdit: (trigger: HTMLElement) => void;
  /** Whether this row's menu is open, for its button's state. */
  menuOpen: boolean;
  /** Opens the menu at (x, y); the focus goes back to `trigger` when it closes. */
  onMenu: (x: number, y: number, trigger: HTMLElement) => void;
}

/** A row's stars, love, tag editor and menu buttons. */
export function TrackRowActions({ track, extra, onRate, onLove, onEdit, menuOpen, onMenu }: TrackRowActionsProps) {
  const rating = typeof track.rating === 'number' ? track.rating : 0;
  const loved = !!track.loved;
  return (
    <div role="gridcell" className="cv-track-actions" onDoubleClick={(e) => e.stopPropagation()}>
      {extra}
      {/* The stars say the rating as a radio group: the checked one is the track's rating. */}
      <span className="cv-stars" role="radiogroup" aria-label="Rating">
        {[1, 2, 3, 4, 5].map((n) => (
          <button
            key={n}
            type="button"
            role="radio"
            aria-checked={n === rating}
            className={`cv-star${n <= rating ? ' is-lit' : ''}`}
            aria-label={`Rate ${n}`}
            data-tip={`Rate ${n} of 5`}
            onClick={(e) => {
              e.stopPropagation();
              onRate(n);
            }}
          >
            ★
          </button>
        ))}
      </span>
      <button type="button" className={`cv-icon-btn cv-love${loved ? ' is-lit' : ''}`} aria-label={loved ? 'Unlove' : 'Love'} data-tip="Love" onClick={onLove}>
        <Mark name={loved ? 'heartFilled' : 'heart'} size={14} />
      </button>
      <button
        type="button"
        className="cv-icon-btn"
        aria-label={`Edit tags for ${track.title}`}
        data-tip="Edit tags"
        onClick={(e) => {
          e.stopPropagation();
          onEdit(e.currentTarget);
        }}
      >
        <Mark name="edit" size={14} />
      </button>
      <button
        type="button"
        className="cv-icon-btn"
        aria-label="Track menu"
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        data-tip="More: play next, add to queue, playlists, rename, reveal"
        onClick={(e) => {
          const r = e.currentTarget.getBoundingClientRect();
          onMenu(r.left, r.bottom + 4, e.currentTarget);
        }}
      >
        <Mark name="more" size={14} />
      </button>
    </div>
  );
}
