// The organiser's pattern and preview rules, shared by the organise dialog and the downloads move.
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { OrganizeChange } from '../../bridge/records';
import { createStore, useStoreState } from '../../stores/store';
import type { ShowToast, ToastAction } from '../../stores/toasts';
import { formatCount } from '../format';

/** The pattern used while none is saved. */
export const DEFAULT_PATTERN = '%albumartist%/%album%/%track% - %title%';

export const isMovable = (c: OrganizeChange) => !c.error && c.to !== '';

export function previewCounts(changes: OrganizeChange[]): { movable: number; skipped: number } {
  return { movable: changes.filter(isMovable).length, skipped: changes.filter((c) => !!c.error).length };
}

/** The toast text for the entries an apply could not move: how many, and the first reason. */
export function failureText(failed: OrganizeChange[]): string {
  return `${formatCount(failed.length, 'file')} could not be moved: ${failed[0]?.error ?? ''}`;
}

/** The preview with each entry that failed to move carrying its error. */
export function withFailures(rows: OrganizeChange[], failed: OrganizeChange[]): OrganizeChange[] {
  const why = new Map(failed.map((f) => [f.track_id, f.error]));
  return rows.map((r) => (why.has(r.track_id) ? { ...r, error: why.get(r.track_id) ?? null } : r));
}

/**
 * What `organize_undo` would move back now, as far as this page knows: the native side keeps the
 * list of the last organise or downloads move (each replaces it) until an undo empties it.
 */
export interface LastMove {
  kind: 'organize' | 'downloads' | null;
  moved: number;
}

export const lastMove = createStore<LastMove>({ kind: null, moved: 0 });

/** Told after every successful organise or downloads move: it is now what undo reverts. */
export const rememberMove = (kind: 'organize' | 'downloads', moved: number) => lastMove.set({ kind, moved });

export const useLastMove = () => useStoreState(lastMove);

/** Moves the last organise or downloads move back, with its toast. */
export function undoLastMove(toast: ShowToast): Promise<void> {
  return call('organize_undo').then(
    (n) => {
      lastMove.set({ kind: null, moved: 0 });
      toast(`Undone — ${formatCount(n, 'file')} moved back`, 'success');
    },
    (e) => toast(errorText(e), 'error'),
  );
}

/** The toast action that moves the last organise or downloads move back. */
export function undoAction(toast: ShowToast): ToastAction {
  return { label: 'Undo', onClick: () => void undoLastMove(toast) };
}
