import { memo, type ReactNode } from 'react';
import type { TransferRow } from '../../bridge/records.gen';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { percent, stateLabel } from '../../components/transfers';
import { OnlineDot, ProgressBar, Sparkline, StateMark, UserName } from './parts';
import { downloadActions, downloadSpeed, samplesOf, type DownloadAction, type Samples } from './transferRows';

export const ROW_HEIGHT = 56;
export const GRID = { gridTemplateColumns: 'minmax(220px, 3fr) minmax(110px, 1fr) 64px 150px minmax(170px, 1.3fr) 120px 150px' };

const BUTTONS: Record<DownloadAction, { label: string; icon: ReactNode }> = {
  prioritize: { label: 'Move to front of queue', icon: <Mark name="up" size={14} /> },
  pause: { label: 'Pause', icon: <Mark name="pause" size={14} /> },
  resume: { label: 'Resume', icon: <Mark name="play" size={14} /> },
  retry: { label: 'Retry', icon: <Mark name="repeat" size={14} /> },
  play: { label: 'Play in Corvane', icon: <Mark name="play" size={14} /> },
  reveal: { label: 'Reveal in Finder', icon: <Icon name="folder" size={14} /> },
  cancel: { label: 'Cancel', icon: <Mark name="close" size={14} /> },
  remove: { label: 'Remove', icon: <Icon name="bin" size={14} /> },
};

interface LineProps {
  row: TransferRow;
  name: string;
  online: boolean;
  /** The speed history, for a running download only. */
  samples: Samples | undefined;
  top: number;
  /** Its place in the table. */
  index: number;
  /** 0 for the table's tab stop, else -1. */
  tabIndex: number;
  onAction: (action: DownloadAction, row: TransferRow) => void;
}

// A row renders again only when its own row, name, mark or samples change, so an update of a
// few rows leaves the others alone.
export const DownloadLine = memo(function DownloadLine({ row, name, online, samples, top, index, tabIndex, onAction }: LineProps) {
  return (
    <div role="row" aria-rowindex={index + 2} data-row={index} tabIndex={tabIndex} className="cv-slsk-row" style={{ ...GRID, top, height: ROW_HEIGHT }}>
      <div role="gridcell" className="cv-slsk-file cv-slsk-stack" title={row.filename}>
        <span className="cv-ellipsis">{name}</span>
        {row.error && <span className="cv-slsk-error cv-ellipsis">{row.error}</span>}
      </div>
      <div role="gridcell">
        <UserName name={row.username} />
      </div>
      <div role="gridcell">
        <OnlineDot on={online} tip="Seen recently (search, transfer or browse)" />
      </div>
      <div role="gridcell">
        <ProgressBar value={percent(Number(row.bytes_transferred) || 0, Number(row.size_bytes) || 0)} />
      </div>
      <div role="gridcell" className="cv-slsk-speed">
        <span>{downloadSpeed(row)}</span>
        {samples && <Sparkline values={samplesOf(samples)} />}
      </div>
      <div role="gridcell">
        <StateMark state={row.state} label={stateLabel(row.state)} />
      </div>
      <div role="gridcell" className="cv-slsk-actions">
        {downloadActions(row).map((action) => (
          <button key={action} type="button" className="cv-icon-btn" aria-label={BUTTONS[action].label} title={BUTTONS[action].label} onClick={() => onAction(action, row)}>
            {BUTTONS[action].icon}
          </button>
        ))}
      </div>
    </div>
  );
});
