import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';

/** A plain playlist's row buttons: move the entry up or down, or take it out. */
export function PlaylistRowActions({ row, last, onMove, onRemove }: { row: number; last: number; onMove: (to: number) => void; onRemove: () => void }) {
  return (
    <>
      <button type="button" className="cv-icon-btn" aria-label="Move up" title="Move up" disabled={row === 0} onClick={() => onMove(row - 1)}>
        <Mark name="up" size={14} />
      </button>
      <button
        type="button"
        className="cv-icon-btn"
        aria-label="Move down"
        title="Move down"
        disabled={row === last}
        onClick={() => onMove(row + 1)}
      >
        <Mark name="chevronDown" size={14} />
      </button>
      <button type="button" className="cv-icon-btn" aria-label="Remove from playlist" title="Remove from playlist" onClick={onRemove}>
        <Icon name="bin" size={14} />
      </button>
    </>
  );
}
