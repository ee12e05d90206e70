import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { MbMatch } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import { Dialog } from '../Dialog';
import { useAnswer } from '../useAnswer';
import './dialogs.css';

const dash = (artist: string) => (artist === '' ? '—' : artist);

function matchLine(m: MbMatch): string {
  const year = m.release_year ? ` (${m.release_year})` : '';
  const tail =
    m.changes.length === 0
      ? `${m.matched_tracks}/${m.total_tracks} tracks matched, but the tags already agree. Nothing to fix.`
      : `${m.matched_tracks}/${m.total_tracks} tracks matched. Check the fixes to apply:`;
  return `Best match: “${m.release_title}” by ${m.release_artist}${year} — ${tail}`;
}

/** The proposed fixes, the current tags beside the suggested ones, each ticked to apply. */
function ChangesTable({ match, ticked, onToggle }: { match: MbMatch; ticked: ReadonlySet<number>; onToggle: (trackId: number) => void }) {
  return (
    <div className="cv-mb-table-wrap">
      <table className="cv-dl-table cv-mb-table">
        <thead>
          <tr>
            <th className="cv-mb-tick" />
            <th>Current</th>
            <th>Suggested</th>
          </tr>
        </thead>
        <tbody>
          {match.changes.map((c, i) => (
            <tr key={`${c.track_id}-${i}`}>
              <td className="cv-mb-tick">
                <input
                  type="checkbox"
                  aria-label={`Apply fix for ${c.local_title}`}
                  checked={ticked.has(c.track_id)}
                  onChange={() => onToggle(c.track_id)}
                />
              </td>
              <td>
                <div className="cv-mb-title">{c.local_title}</div>
                <div>{dash(c.local_artist)}</div>
              </td>
              <td>
                <div className="cv-mb-title cv-mb-suggested">{c.suggested_title}</div>
                <div>{dash(c.suggested_artist)}</div>
              </td>
            </tr>
          ))}
        </tbody>
      </table>
    </div>
  );
}

/** Album auto-tagging from MusicBrainz, opened by the album view's "Auto-tag" button. */
export function AutoTagDialog({ albumId, title, onClose }: { albumId: number; title: string; onClose: () => void }) {
  const toast = useToast();
  const [match, setMatch] = useState<MbMatch | null>(null);
  const [failure, setFailure] = useState<string | null>(null);
  // Ticks are held by track id, so two changes for one track go together.
  const [ticked, setTicked] = useState<Set<number>>(new Set());
  const [writing, setWriting] = useState(false);

  useAnswer(
    albumId,
    () => call('mb_match_album', { albumId }),
    (m) => {
      setMatch(m);
      setTicked(new Set(m.changes.map((c) => c.track_id)));
    },
    {
      onError: (e) => {
        setFailure(errorText(e));
        toast(errorText(e), 'error');
      },
    },
  );

  const toggle = (id: number) =>
    setTicked((prev) => {
      const next = new Set(prev);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const apply = async () => {
    if (!match) return;
    const changes = match.changes.filter((c) => ticked.has(c.track_id));
    if (changes.length === 0) {
      toast('Select at least one change', 'error');
      return;
    }
    setWriting(true);
    try {
      const n = await call('mb_apply_album', { changes });
      toast(`Applied ${n} tag ${n === 1 ? 'fix' : 'fixes'} — library refreshed`, 'success');
      onClose();
    } catch (e) {
      toast(errorText(e), 'error');
      setWriting(false);
    }
  };

  const n = ticked.size;
  return (
    <Dialog title={`Auto-tag — ${title}`} label="Auto-tag album" className="cv-mb-dialog" onClose={onClose}>
      {failure !== null ? (
        <>
          <p className="cv-mb-failure" role="alert">
            Matching failed: {failure}
          </p>
          <div className="cv-dialog-actions">
            <button type="button" className="cv-btn cv-btn-primary" onClick={onClose}>
              Close
            </button>
          </div>
        </>
      ) : !match ? (
        <p>Matching against MusicBrainz…</p>
      ) : (
        <>
          <p className="cv-mb-summary">{matchLine(match)}</p>
          {match.changes.length > 0 && (
            <ChangesTable match={match} ticked={ticked} onToggle={toggle} />
          )}
          <div className="cv-dialog-actions">
            {match.changes.length === 0 ? (
              <button type="button" className="cv-btn cv-btn-primary" onClick={onClose}>
                Done
              </button>
            ) : (
              <>
                <button type="button" className="cv-btn" onClick={onClose}>
                  Cancel
                </button>
                <button type="button" className="cv-btn cv-btn-primary" disabled={n === 0 || writing} onClick={() => void apply()}>
                  {writing ? 'Writing tags…' : `Apply ${n} ${n === 1 ? 'fix' : 'fixes'}`}
                </button>
              </>
            )}
          </div>
        </>
      )}
    </Dialog>
  );
}
