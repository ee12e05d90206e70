import { useEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Track } from '../../bridge/records';
import { useToast } from '../../stores/toasts';
import type { RunCommand } from './PartyQueue';

export const SEARCH_DELAY_MS = 200;
const SEARCH_LIMIT = 10;

/**
 * The text typed to add a track of the library to the party's queue and its matches; kept by the
 * panel, so they outlast a party that ends and starts again.
 */
export function usePartyAdd(room: string, run: RunCommand) {
  const toast = useToast();
  const [text, setText] = useState('');
  const [results, setResults] = useState<Track[]>([]);
  const pending = useRef<ReturnType<typeof setTimeout> | null>(null);
  const searchSeq = useRef(0);

  useEffect(
    () => () => {
      if (pending.current) clearTimeout(pending.current);
    },
    [],
  );

  const onType = (value: string) => {
    setText(value);
    if (pending.current) clearTimeout(pending.current);
    pending.current = null;
    const query = value.trim();
    const seq = ++searchSeq.current;
    if (query.length < 2) return setResults([]);
    pending.current = setTimeout(() => {
      pending.current = null;
      call('search_tracks', { query, limit: SEARCH_LIMIT }).then(
        (found) => seq === searchSeq.current && setResults(found),
        () => seq === searchSeq.current && setResults([]),
      );
    }, SEARCH_DELAY_MS);
  };

  const add = async (track: Track) => {
    if (await run(() => call('party_add', { room, trackId: track.id }))) {
      toast(`Added “${track.title}”`, 'success');
      ++searchSeq.current;
      setText('');
      setResults([]);
    }
  };

  return { text, results, onType, add };
}

/** The field that adds a track of the library to the party's queue, with its matches below. */
export function PartyAdd({ text, results, onType, add }: ReturnType<typeof usePartyAdd>) {
  return (
    <>
      <input className="cv-input cv-party-add" placeholder="Add from your library…" value={text} onChange={(e) => onType(e.target.value)} />
      {results.length > 0 && (
        <div className="cv-party-results" role="list" aria-label="Library matches">
          {results.map((t) => (
            <button key={t.id} type="button" role="listitem" className="cv-party-result" onClick={() => void add(t)}>
              <span className="cv-ellipsis">{t.title}</span>
              <span className="cv-party-result-artist cv-ellipsis">{t.artist ?? 'Unknown artist'}</span>
            </button>
          ))}
        </div>
      )}
    </>
  );
}
