// The organiser's pattern and preview rules, shared by the organise dialog and the downloads move.
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { OrganizeChange } from '../../bridge/records';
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

/** The toast action that moves the last organise or downloads move back. */
export function undoAction(toast: ShowToast): ToastAction {
  return {
    label: 'Undo',
    onClick: () =>
      void call('organize_undo').then(
        (n) => toast(`Undone — ${formatCount(n, 'file')} moved back`, 'success'),
        (e) => toast(errorText(e), 'error'),
      ),
  };
}
