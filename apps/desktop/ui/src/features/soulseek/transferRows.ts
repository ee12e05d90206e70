// What the Downloads and Uploads tabs derive from their rows.
import type { TransferRow, UploadStatus } from '../../bridge/records.gen';
import type { Upload } from '../../bridge/records';
import { formatDuration, formatSize } from '../../components/format';
import { isActiveState, stateLabel } from '../../components/transfers';
import { sortBy, type Sort } from './results';

export type TransferColumn = 'file' | 'user' | 'state';

/** Rows sorted by file (lower-cased), user (lower-cased) or the state text. */
export function sortTransfers<T>(rows: readonly T[], sort: Sort<TransferColumn>, pick: (row: T) => { filename: string; username: string; state: string }): T[] {
  const value = (row: T) => {
    const p = pick(row);
    return sort.key === 'file' ? p.filename.toLowerCase() : sort.key === 'user' ? p.username.toLowerCase() : p.state;
  };
  return sortBy(rows, value, sort.ascending);
}

export const HISTORY_LENGTH = 80;

/** A download's samples as runs of equal values, so a still row costs one entry. */
export type Samples = readonly (readonly [value: number, count: number])[];

/** One more sample of every listed download's bytes; downloads no longer listed are dropped. */
export function nextHistory(history: ReadonlyMap<number, Samples>, rows: readonly TransferRow[]): Map<number, Samples> {
  const next = new Map<number, Samples>();
  for (const row of rows) {
    const runs = next.get(row.id) ?? history.get(row.id) ?? [];
    const value = Number(row.bytes_transferred) || 0;
    const last = runs[runs.length - 1];
    let grown: (readonly [number, number])[] = last && last[0] === value ? [...runs.slice(0, -1), [value, last[1] + 1]] : [...runs, [value, 1]];
    // The oldest samples go first once there are more than the history holds.
    let extra = grown.reduce((n, [, count]) => n + count, 0) - HISTORY_LENGTH;
    while (extra > 0) {
      const [v, count] = grown[0];
      if (count > extra) {
        grown = [[v, count - extra], ...grown.slice(1)];
        extra = 0;
      } else {
        grown = grown.slice(1);
        extra -= count;
      }
    }
    next.set(row.id, grown);
  }
  return next;
}

/** The samples of a history entry, oldest first. */
export function samplesOf(runs: Samples | undefined): number[] {
  const out: number[] = [];
  for (const [value, count] of runs ?? []) for (let i = 0; i < count; i++) out.push(value);
  return out;
}

export const SPARK_WIDTH = 84;
export const SPARK_HEIGHT = 16;

/** The polyline points of a sparkline, or null with fewer than two values. */
export function sparklinePoints(values: readonly number[]): string | null {
  if (values.length < 2) return null;
  const min = Math.min(...values);
  const max = Math.max(...values);
  const range = max === min ? 1 : max - min;
  return values
    .map((v, i) => {
      const x = (i * SPARK_WIDTH) / (values.length - 1);
      const y = SPARK_HEIGHT - 3 - ((v - min) / range) * 10;
      return `${x.toFixed(1)},${y.toFixed(1)}`;
    })
    .join(' ');
}

/** "1.0 MB/s ~0:06" while downloading, "—" otherwise. */
export function downloadSpeed(row: TransferRow): string {
  if (row.state !== 'downloading') return '—';
  const speed = Number(row.speed_bps) || 0;
  const rate = `${formatSize(speed)}/s`;
  if (!(speed > 0)) return rate;
  const left = Math.max(0, (Number(row.size_bytes) || 0) - (Number(row.bytes_transferred) || 0));
  return `${rate} ~${formatDuration(Math.ceil(left / speed))}`;
}

export type DownloadAction = 'prioritize' | 'pause' | 'resume' | 'retry' | 'play' | 'reveal' | 'cancel' | 'remove';

/** The buttons of a download row, by its state. */
export function downloadActions(row: TransferRow): DownloadAction[] {
  switch (row.state) {
    case 'queued':
      return ['prioritize', 'pause', 'cancel'];
    case 'downloading':
      return ['pause', 'cancel'];
    case 'paused':
      return ['resume', 'remove'];
    case 'failed':
      return ['retry', 'remove'];
    case 'completed':
      return row.local_path ? ['play', 'reveal', 'remove'] : ['remove'];
    default:
      return ['remove'];
  }
}

/** An upload still under way, by the state the native side read off the daemon's text. */
export const isActiveUpload = (u: Upload) => isActiveState(u.status);

/** The label of an upload's state; one on its way to a peer reads "Uploading". */
export function uploadLabel(status: UploadStatus): string {
  return status === 'downloading' ? 'Uploading' : stateLabel(status);
}

/** The dot of an upload's state, named as the download states are: an upload that ended badly never shows "Done". */
export function uploadDot(status: UploadStatus): 'completed' | 'failed' | 'downloading' {
  if (status === 'completed') return 'completed';
  if (status === 'failed' || status === 'cancelled' || status === 'interrupted') return 'failed';
  return 'downloading';
}

/** "1.2 MB/s" for an active upload, "—" otherwise. */
export function uploadSpeed(u: Upload): string {
  if (!isActiveUpload(u)) return '—';
  return `${formatSize(Math.round(Number(u.averageSpeed) || 0))}/s`;
}
