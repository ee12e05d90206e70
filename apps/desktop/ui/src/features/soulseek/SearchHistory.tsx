import { useCallback, useEffect, useState } from 'react';
import { call } from '../../bridge/commands';
import type { SearchHistoryEntry } from '../../bridge/records';
import { useAnswer } from '../../components/useAnswer';

const RECENT_LIMIT = 8;

/** The recent and saved searches, loaded at once and again after each search or change. */
export function useSearchHistory() {
  const [recent, setRecent] = useState<SearchHistoryEntry[]>([]);
  const [saved, setSaved] = useState<SearchHistoryEntry[]>([]);
  // A failed read keeps what is shown.
  const reload = useCallback(
    () =>
      Promise.allSettled([call('search_history', { limit: RECENT_LIMIT }), call('search_saved')]).then(([r, s]) => {
        if (r.status === 'fulfilled') setRecent(r.value);
        if (s.status === 'fulfilled') setSaved(s.value);
      }),
    [],
  );
  useEffect(() => {
    void reload();
  }, [reload]);
  return { recent, saved, reload };
}

/** Users downloaded from before, with how many times; read once when the tab opens. */
export function useKnownPeers(): ReadonlyMap<string, number> {
  const [known, setKnown] = useState<ReadonlyMap<string, number>>(() => new Map());
  useAnswer('slsk_known_peers', () => call('slsk_known_peers'), (list) => setKnown(new Map(list.map((p) => [p.username, p.downloads]))));
  return known;
}

interface HistoryProps {
  recent: SearchHistoryEntry[];
  saved: SearchHistoryEntry[];
  onRun: (query: string) => void;
  onClear: () => void;
  onUnsave: (entry: SearchHistoryEntry) => void;
}

export function HistoryRow({ recent, saved, onRun, onClear, onUnsave }: HistoryProps) {
  if (recent.length === 0 && saved.length === 0) return null;
  return (
    <div className="cv-slsk-history">
      {recent.length > 0 && (
        <select
          className="cv-select cv-slsk-recent"
          aria-label="Recent searches"
          value=""
          onChange={(e) => {
            if (e.target.value !== '') onRun(e.target.value);
          }}
        >
          <option value="">Recent searches…</option>
          {recent.map((r) => (
            <option key={r.id} value={r.query}>
              {r.query}
            </option>
          ))}
        </select>
      )}
      <button type="button" className="cv-btn cv-btn-small" onClick={onClear}>
        Clear search history
      </button>
      {saved.map((s) => (
        <span key={s.id} className="cv-slsk-saved">
          <button type="button" className="cv-slsk-saved-run" title={s.query} onClick={() => onRun(s.query)}>
            ★ {s.query}
          </button>
          <button type="button" className="cv-slsk-saved-remove" aria-label={`Unsave ${s.query}`} onClick={() => onUnsave(s)}>
            ×
          </button>
        </span>
      ))}
    </div>
  );
}
