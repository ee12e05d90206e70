// What every view of downloads reads off a transfer: its label, its share done, whether it is live.
import type { TransferRow } from '../bridge/records.gen';

/**
 * A user-facing label for a state: the names the native side gives a transfer's state (its
 * reading of the daemon's text is the one the page follows), and any other text by its words.
 */
export function stateLabel(state: string): string {
  const s = state.toLowerCase();
  if (s === 'interrupted') return 'Interrupted';
  const failed = ['error', 'fail', 'rejected', 'aborted', 'timedout'].some((w) => s.includes(w));
  if (s.includes('completed')) return failed ? 'Failed' : 'Done';
  if (s.includes('inprogress') || s.includes('downloading')) return 'Downloading';
  if (s.includes('queued')) return 'Waiting';
  if (s.includes('paused')) return 'Paused';
  if (failed) return 'Failed';
  if (s.includes('cancelled') || s.includes('canceled') || s.includes('removed')) return 'Removed';
  return state;
}

/** Whole percent done; 0 for an unknown size. */
export const percent = (done: number, size: number) => (size > 0 ? Math.round((done / size) * 100) : 0);

const ACTIVE = new Set(['downloading', 'queued', 'paused']);

/** Transfers still under way: running, waiting or held. */
export const isActiveTransfer = (row: Pick<TransferRow, 'state'>) => ACTIVE.has(row.state);

export const activeTransfers = (rows: TransferRow[]) => rows.filter(isActiveTransfer);
