// What every view of downloads reads off a transfer: its label, its share done, whether it is live.
import type { TransferRow, TransferState, UploadStatus } from '../bridge/records.gen';

// Every state the native side names (a download's, or an upload's, which may be interrupted).
const LABELS: Record<UploadStatus, string> = {
  queued: 'Waiting',
  downloading: 'Downloading',
  paused: 'Paused',
  completed: 'Done',
  failed: 'Failed',
  cancelled: 'Removed',
  interrupted: 'Interrupted',
};

/** A user-facing label for a state as the native side read it off the daemon's text. */
export const stateLabel = (state: UploadStatus): string => LABELS[state];

/** Whole percent done; 0 for an unknown size. */
export const percent = (done: number, size: number) => (size > 0 ? Math.round((done / size) * 100) : 0);

const ACTIVE: ReadonlySet<UploadStatus> = new Set<TransferState>(['downloading', 'queued', 'paused']);

/** A state still under way: running, waiting or held. */
export const isActiveState = (state: UploadStatus) => ACTIVE.has(state);

/** Transfers still under way. */
export const isActiveTransfer = (row: Pick<TransferRow, 'state'>) => isActiveState(row.state);

export const activeTransfers = (rows: TransferRow[]) => rows.filter(isActiveTransfer);
