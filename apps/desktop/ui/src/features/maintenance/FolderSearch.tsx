import { useEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { FolderNode, Track } from '../../bridge/records';
import { Icon } from '../../components/icons';
import { useLatest } from '../../components/useLatest';
import { FolderTracks } from './FolderTree';

const grouped = new Intl.NumberFormat('en-US');

export const matchLabel = (n: number) => `${grouped.format(n)} ${n === 1 ? 'match' : 'matches'}`;

/** Folders found by name; a picked one shows its tracks below the hits. */
export function FolderSearch() {
  const [text, setText] = useState('');
  const [results, setResults] = useState<FolderNode[] | null>(null);
  const [picked, setPicked] = useState<{ path: string; tracks: Track[] | null } | null>(null);
  const query = text.trim();
  const active = query.length >= 2;
  const activeRef = useLatest(active);
  const pickedRef = useRef<string | null>(null);

  const change = (next: string) => {
    setText(next);
    // Under two characters the search is off, and what it found goes with it.
    if (next.trim().length < 2) setResults(null);
  };

  // Keyed on the raw text too: every change restarts the wait, typing a space included.
  useEffect(() => {
    if (query.length < 2) return;
    const timer = setTimeout(() => {
      // An answer landing after the box went under two characters would show results of a search that is off.
      const apply = (r: FolderNode[]) => activeRef.current && setResults(r);
      call('folder_search', { query }).then(apply, () => apply([]));
    }, 200);
    return () => clearTimeout(timer);
  }, [text, query, activeRef]);

  const pick = async (path: string) => {
    pickedRef.current = path;
    setPicked({ path, tracks: null });
    let tracks: Track[] = [];
    try {
      tracks = await call('folder_tracks', { path });
    } catch {
      // Shown as an empty table.
    }
    if (pickedRef.current === path) setPicked({ path, tracks });
  };

  return (
    <>
      <input className="cv-input cv-folder-search" type="search" placeholder="Search folders…" value={text} onChange={(e) => change(e.target.value)} />
      {active && results !== null && (
        <div className="cv-folder-results">
          {results.length === 0 ? (
            <div className="cv-folder-nomatch">No folders match “{query}”.</div>
          ) : (
            results.map((r) => (
              <button
                key={r.path}
                type="button"
                className={`cv-folder-hit${picked?.path === r.path ? ' cv-folder-hit-picked' : ''}`}
                aria-pressed={picked?.path === r.path}
                onClick={() => void pick(r.path)}
              >
                <Icon name="folder" size={14} />
                <span className="cv-folder-hit-name" title={r.path}>
                  {r.name}
                </span>
                <span className="cv-folder-hit-path">{r.path}</span>
                <span className="cv-folder-hit-count">{matchLabel(r.track_count)}</span>
              </button>
            ))
          )}
          {picked?.tracks && <FolderTracks tracks={picked.tracks} showFormat sortable />}
        </div>
      )}
    </>
  );
}
