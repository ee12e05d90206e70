import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { OrganizeApplyResult, OrganizeChange } from '../../bridge/records';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { Dialog } from '../Dialog';
import { formatCount, formatGrouped } from '../format';
import { PathBreaks } from '../PathBreaks';
import { useAnswer } from '../useAnswer';
import { DEFAULT_PATTERN, failureText, isMovable, previewCounts, rememberMove, undoAction, undoLastMove, useLastMove, withFailures } from './organize';
import './organize.css';

const PLACEHOLDERS = ['%albumartist%', '%album%', '%artist%', '%track%', '%title%', '%year%'];
const SHOWN_ROWS = 300;

/** Previews and applies a pattern-based reorganisation of the whole library. */
export function OrganizeDialog({ onClose }: { onClose: () => void }) {
  const toast = useToast();
  const refreshConfig = useLibrarySelect((l) => l.refreshConfig);
  const [pattern, setPattern] = useState(DEFAULT_PATTERN);
  const [preview, setPreview] = useState<OrganizeChange[] | null>(null);
  const [applying, setApplying] = useState(false);

  useAnswer('get_config', () => call('get_config'), (cfg) => {
    const saved = cfg.organize.pattern;
    if (saved) setPattern(saved);
  });

  const runPreview = async () => {
    try {
      setPreview(await call('organize_preview', { pattern }));
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const apply = async () => {
    const changes = (preview ?? []).filter(isMovable);
    if (changes.length === 0) {
      toast('Nothing to apply', 'error');
      return;
    }
    setApplying(true);
    let result: OrganizeApplyResult;
    try {
      result = await call('organize_apply', { changes });
    } catch (e) {
      toast(errorText(e), 'error');
      setApplying(false);
      return;
    }
    const { moved, failed } = result;
    // Whatever it moved, even nothing, is now what undo reverts.
    rememberMove('organize', moved);
    if (moved === 0 && failed.length > 0) {
      // Nothing moved: the dialog stays, its rows telling why.
      toast(failureText(failed), 'error');
      setPreview((rows) => withFailures(rows ?? [], failed));
      setApplying(false);
      return;
    }
    try {
      const cfg = await call('get_config');
      await call('set_organize_config', { pattern, autoOrganizeDownloads: cfg.organize.auto_organize_downloads });
      // The move dialog and the Library card show the saved pattern from the store's copy.
      void refreshConfig();
    } catch {
      // The files have moved; a pattern that could not be saved is not worth an error.
    }
    toast(`Moved ${formatCount(moved, 'file')} — library updated`, 'success', undoAction(toast));
    if (failed.length > 0) toast(failureText(failed), 'error');
    onClose();
  };

  const counts = preview ? previewCounts(preview) : { movable: 0, skipped: 0 };

  return (
    <Dialog title="Organize files" className="cv-dl-dialog cv-organize-dialog" onClose={onClose}>
      <PatternHint />
      <div className="cv-organize-row">
        <input
          className="cv-input cv-input-mono cv-organize-field"
          aria-label="Pattern"
          value={pattern}
          onChange={(e) => setPattern(e.target.value)}
          onKeyDown={(e) => {
            if (e.key === 'Enter') {
              e.preventDefault();
              void runPreview();
            }
          }}
        />
        <button type="button" className="cv-btn" onClick={() => void runPreview()}>
          Preview
        </button>
      </div>
      {preview && <PreviewTable preview={preview} counts={counts} />}
      <UndoLast applying={applying} />
      <div className="cv-dl-dialog-actions">
        <button type="button" className="cv-btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={applying || counts.movable === 0} onClick={() => void apply()}>
          {applying ? 'Moving…' : `Apply ${formatCount(counts.movable, 'move')}`}
        </button>
      </div>
    </Dialog>
  );
}

/** The line naming the placeholders a pattern can use. */
function PatternHint() {
  return (
    <p className="cv-hint">
      Rename and move your files on disk. Placeholders:{' '}
      {PLACEHOLDERS.map((p, i) => (
        <span key={p}>
          {i > 0 && ' '}
          <code>{p}</code>
        </span>
      ))}
      . Nothing is changed until you hit Apply.
    </p>
  );
}

/** The counts of a preview and the first rows of its moves, each from and to. */
function PreviewTable({ preview, counts }: { preview: OrganizeChange[]; counts: { movable: number; skipped: number } }) {
  return (
    <>
      <p className="cv-organize-summary">
        {formatCount(counts.movable, 'file')} will move · {formatGrouped(counts.skipped)} skipped
      </p>
      <div className="cv-organize-table-wrap">
        <table className="cv-dl-table cv-organize-table">
          <thead>
            <tr>
              <th>From</th>
              <th>To</th>
            </tr>
          </thead>
          <tbody>
            {preview.slice(0, SHOWN_ROWS).map((c) => (
              <tr key={c.track_id} className={c.error ? 'cv-organize-error' : undefined} title={c.error ?? undefined}>
                <td className="cv-mono">
                  <PathBreaks path={c.from} />
                </td>
                <td className="cv-mono">{c.error ? `⚠ ${c.error}` : <PathBreaks path={c.to} />}</td>
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    </>
  );
}

/** Offers to move back what the last organize moved, while nothing else is moving. */
function UndoLast({ applying }: { applying: boolean }) {
  const toast = useToast();
  const [undoing, setUndoing] = useState(false);
  const last = useLastMove();
  if (last.kind !== 'organize' || last.moved <= 0) return null;
  return (
    <div className="cv-organize-undo">
      <span className="cv-hint">Your last organize moved {formatCount(last.moved, 'file')}.</span>
      <button
        type="button"
        className="cv-btn"
        disabled={undoing || applying}
        onClick={() => {
          setUndoing(true);
          void undoLastMove(toast).finally(() => setUndoing(false));
        }}
      >
        {undoing ? 'Moving back…' : 'Undo last organize'}
      </button>
    </div>
  );
}
