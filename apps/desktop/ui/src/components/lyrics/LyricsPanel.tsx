import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { QueueItem } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import { Mark } from '../marks';
import { useAnswer } from '../useAnswer';
import { useEscape } from '../useEscape';
import { useLatest } from '../useLatest';
import './lyrics.css';

export interface LyricsPanelProps {
  entry: QueueItem | null;
  onClose: () => void;
}

/** What the body shows: nothing until the stored text is read, then the text or a search offer. */
type View = { kind: 'loading' } | { kind: 'text'; text: string } | { kind: 'none'; searched: boolean };

/** The lyrics of the current entry, over the right edge; opened from the player bar. */
export function LyricsPanel({ entry, onClose }: LyricsPanelProps) {
  const toast = useToast();
  const id = entry?.id ?? null;
  // Each is held with the entry it belongs to, so another entry starts from loading, not searching.
  const [read, setRead] = useState<{ id: number | null; view: View }>({ id, view: { kind: 'loading' } });
  const [searchingId, setSearchingId] = useState<number | null>(null);
  const view: View = read.id === id ? read.view : { kind: 'loading' };
  const searching = id !== null && searchingId === id;
  // A reply for a track that is no longer shown is dropped.
  const shown = useLatest(id);
  useEscape(true, onClose);

  // A failed read (an entry queued by path has no row) just means nothing is stored.
  useAnswer(id, () => call('lyrics_get', { trackId: id as number }), (text) => setRead({ id, view: text ? { kind: 'text', text } : { kind: 'none', searched: false } }), {
    onError: () => setRead({ id, view: { kind: 'none', searched: false } }),
  });

  const search = async () => {
    if (id === null) return;
    setSearchingId(id);
    try {
      const text = await call('lyrics_fetch', { trackId: id });
      if (shown.current !== id) return;
      setRead({ id, view: text ? { kind: 'text', text } : { kind: 'none', searched: true } });
    } catch (e) {
      toast(errorText(e), 'error');
    } finally {
      setSearchingId((s) => (s === id ? null : s));
    }
  };

  const artist = entry ? (entry.artist === null ? 'Unknown artist' : entry.artist) : '';

  return (
    <div className="cv-lyrics-root">
      <div className="cv-lyrics-backdrop" onClick={onClose} />
      <aside className="cv-lyrics" role="dialog" aria-label="Lyrics">
        <div className="cv-lyrics-header">
          <div className="cv-lyrics-heading">
            <div className="cv-lyrics-title">{entry ? (entry.title ?? 'Unknown title') : 'Nothing playing'}</div>
            {artist && <div className="cv-lyrics-artist">{artist}</div>}
          </div>
          <button type="button" className="cv-icon-btn" aria-label="Close lyrics" onClick={onClose}>
            <Mark name="close" />
          </button>
        </div>
        <div className="cv-lyrics-body">
          {view.kind === 'text' && <pre className="cv-lyrics-text">{view.text}</pre>}
          {entry && view.kind === 'none' && (
            <div className="cv-lyrics-empty">
              <p>{view.searched ? 'No lyrics found for this track.' : 'No lyrics cached for this track.'}</p>
              <button type="button" className="cv-btn cv-btn-primary" disabled={searching} onClick={() => void search()}>
                {searching ? 'Searching…' : 'Search LRCLIB'}
              </button>
            </div>
          )}
        </div>
      </aside>
    </div>
  );
}
