import { useState } from 'react';
import { call } from '../../bridge/commands';
import { openDialog, pathList } from '../../bridge/dialog';
import { errorText } from '../../bridge/errors';
import { Dialog } from '../../components/Dialog';
import { formatCount } from '../../components/format';
import { DEFAULT_PATTERN, rememberMove, undoAction } from '../../components/organize/organize';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';

export function DeleteDialog({ ids, onClose, onDone }: { ids: number[]; onClose: () => void; onDone: () => void }) {
  const toast = useToast();
  const [busy, setBusy] = useState(false);

  const run = async (cmd: 'downloads_delete' | 'downloads_trash') => {
    setBusy(true);
    try {
      const n = await call(cmd, { trackIds: ids });
      const files = formatCount(n, 'file');
      toast(cmd === 'downloads_delete' ? `${files} deleted permanently` : `${files} moved to the Trash`, 'success');
      onDone();
    } catch (e) {
      toast(errorText(e), 'error');
      setBusy(false);
    }
  };

  return (
    <Dialog title={`Delete ${formatCount(ids.length, 'download')}?`} className="cv-dl-dialog" onClose={onClose}>
      <p className="cv-hint">
        Choose where these files go. Trash keeps them recoverable; deleting permanently removes them from disk right now.
      </p>
      <div className="cv-dl-dialog-actions">
        <button type="button" className="cv-btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="cv-btn cv-btn-danger" disabled={busy} onClick={() => void run('downloads_delete')}>
          Delete permanently
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={busy} onClick={() => void run('downloads_trash')}>
          Move to Trash
        </button>
      </div>
    </Dialog>
  );
}

export function MoveDialog({ ids, onClose, onDone }: { ids: number[]; onClose: () => void; onDone: () => void }) {
  const config = useLibrarySelect((l) => l.config);
  const toast = useToast();
  const folders = config?.music_folders ?? [];
  const pattern = config?.organize.pattern || DEFAULT_PATTERN;
  const [picked, setPicked] = useState<string | null>(null);
  const [dest, setDest] = useState(folders[0] ?? '');
  const [organize, setOrganize] = useState(true);
  const [moving, setMoving] = useState(false);
  const choices = picked !== null && !folders.includes(picked) ? [...folders, picked] : folders;

  const browse = async () => {
    try {
      const path = pathList(await openDialog({ directory: true, multiple: false }))[0];
      if (!path) return;
      setPicked(path);
      setDest(path);
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const move = async () => {
    setMoving(true);
    try {
      const n = await call('downloads_move', { trackIds: ids, destFolder: dest, usePattern: organize });
      rememberMove('downloads', n);
      toast(`Moved ${formatCount(n, 'file')} into your music folder`, 'success', undoAction(toast));
      onDone();
    } catch (e) {
      toast(errorText(e), 'error');
      setMoving(false);
    }
  };

  return (
    <Dialog title={`Move ${formatCount(ids.length, 'download')}`} className="cv-dl-dialog" onClose={onClose}>
      <div className="cv-dl-dest">
        <label htmlFor="cv-dl-dest">Destination</label>
        <select id="cv-dl-dest" className="cv-select" value={dest} onChange={(e) => setDest(e.target.value)}>
          {choices.length === 0 ? (
            <option value="">No music folders configured</option>
          ) : (
            choices.map((f) => (
              <option key={f} value={f}>
                {f}
              </option>
            ))
          )}
        </select>
        <button type="button" className="cv-btn cv-btn-small" onClick={() => void browse()}>
          Browse…
        </button>
      </div>
      <label className="cv-dl-check">
        <input type="checkbox" checked={organize} onChange={(e) => setOrganize(e.target.checked)} />
        <span>
          <strong>Organize on the way in</strong>
          <span className="cv-dl-muted">
            Use the organize pattern (<code>{pattern}</code>) so files land in Artist/Album folders. Turn off to move them flat into the
            destination.
          </span>
        </span>
      </label>
      <p className="cv-hint">
        Files leave the downloads folder and become part of your library at the destination. This can be undone right after.
      </p>
      <div className="cv-dl-dialog-actions">
        <button type="button" className="cv-btn" onClick={onClose}>
          Cancel
        </button>
        <button type="button" className="cv-btn cv-btn-primary" disabled={dest === '' || moving} onClick={() => void move()}>
          {moving ? 'Moving…' : `Move ${formatCount(ids.length, 'file')}`}
        </button>
      </div>
    </Dialog>
  );
}
