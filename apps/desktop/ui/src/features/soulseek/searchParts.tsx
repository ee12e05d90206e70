// What the three result views share: the downloads they start and the marks of a row.
import { createContext, useContext } from 'react';
import type { DownloadRequest } from '../../bridge/records';
import type { ResultRow } from './results';

export interface ResultActions {
  /** This one file from its user. */
  download(row: ResultRow): void;
  /** This one file, played next once it has arrived. */
  downloadNext(row: ResultRow): void;
  /** Several files from one user, in one download. */
  downloadFrom(username: string, rows: readonly ResultRow[]): void;
}

export const ResultActionsContext = createContext<ResultActions | null>(null);

export function useResultActions(): ResultActions {
  const value = useContext(ResultActionsContext);
  if (!value) throw new Error('useResultActions must be used within the Search tab');
  return value;
}

export const requestOf = (row: ResultRow): DownloadRequest => ({ filename: row.filename, size: row.size });

/** The marks a row carries beside its file name and its user. */
export interface RowMarks {
  inLibrary: ReadonlySet<string>;
  known: ReadonlyMap<string, number>;
}

export function InLibrary() {
  return (
    <span className="cv-slsk-inlib" title="Already in your library">
      In library
    </span>
  );
}

export function KnownMark({ username, count }: { username: string; count: number | undefined }) {
  if (count === undefined) return null;
  return (
    <span className="cv-slsk-known" title={`Downloaded from ${username} ${count} time${count === 1 ? '' : 's'} before`}>
      ✓ known
    </span>
  );
}

export const bitrateText = (bitrate: number | null) => (bitrate != null ? `${bitrate} kbps` : '—');
