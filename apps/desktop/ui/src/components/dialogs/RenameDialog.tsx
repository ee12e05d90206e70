import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import { useToast } from '../../stores/toasts';
import { Dialog } from '../Dialog';
import './dialogs.css';

export type RenameKind = 'track' | 'album' | 'artist';
type Mode = 'metadata' | 'filename' | 'both';

const MODES: Mode[] = ['metadata', 'filename', 'both'];

function modeLabel(mode: Mode, fileWord: string): { label: string; hint: string } {
  if (mode === 'metadata') return { label: 'Metadata', hint: 'Metadata only — tags and library, files stay where they are' };
  if (mode === 'filename') return { label: fileWord, hint: `${fileWord} only — rename on disk, tags stay` };
  return { label: 'Both', hint: 'Both — tags and the file name change together' };
}

const countToast = (what: string, n: number) => `Renamed ${what} — ${n} track${n === 1 ? '' : 's'} updated`;

/**
 * Renames a track (track menu "Rename…"), an album ("Rename album…") or an artist
 * ("Rename artist…"); the caller closes it via onClose.
 */
export function RenameDialog({ kind, id, name, onClose }: { kind: RenameKind; id: number; name: string; onClose: () => void }) {
  const toast = useToast();
  const [value, setValue] = useState(name);
  const [mode, setMode] = useState<Mode>('both');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const heading = `Rename ${kind}`;
  const fileWord = kind === 'track' ? 'File name' : 'Folder name';

  const submit = async () => {
    const newName = value.trim();
    if (newName === '' || busy) return;
    setError(null);
    setBusy(true);
    try {
      if (kind === 'track') {
        await call('track_rename', { trackId: id, newName, mode });
      } else if (kind === 'album') {
        const n = await call('album_rename', { albumId: id, newName, mode });
        toast(countToast('album', n), 'success');
      } else {
        const n = await call('artist_rename', { artistId: id, newName });
        toast(countToast('artist', n), 'success');
      }
      onClose();
    } catch (e) {
      setError(errorText(e));
      setBusy(false);
    }
  };

  return (
    <Dialog title={heading} className="cv-rename-dialog" onClose={onClose}>
      <form
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <label className="cv-tag-field">
          <span>New name</span>
          <input className="cv-input" type="text" value={value} autoFocus onFocus={(e) => e.currentTarget.select()} onChange={(e) => setValue(e.target.value)} />
        </label>
        {kind === 'artist' ? (
          <p className="cv-settings-hint">
            Artist renames update the artist tag on every credited track and the library index. Files are not moved.
          </p>
        ) : (
          <div className="cv-rename-modes" role="radiogroup">
            {MODES.map((m) => {
              const { label, hint } = modeLabel(m, fileWord);
              return (
                <label key={m} className={`cv-rename-mode${mode === m ? ' is-on' : ''}`}>
                  <input type="radio" name="rename-mode" value={m} checked={mode === m} onChange={() => setMode(m)} />
                  <span className="cv-rename-mode-label">{label}</span>
                  <span className="cv-rename-mode-hint">{hint}</span>
                </label>
              );
            })}
          </div>
        )}
        {error && <p className="cv-wishlist-error">{error}</p>}
        <div className="cv-dialog-actions">
          <button type="button" className="cv-btn" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="cv-btn cv-btn-primary" disabled={busy || value.trim() === ''}>
            {busy ? 'Renaming…' : 'Rename'}
          </button>
        </div>
      </form>
    </Dialog>
  );
}
