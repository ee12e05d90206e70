import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { call } from '../../bridge/commands';
import type { SearchHistoryEntry, Track } from '../../bridge/records';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { useModal } from '../../components/useModal';
import { usePlayerSelect } from '../../stores/player';
import { QuickList, type Entry, type RowProps } from './QuickList';
import { longEnough, type AlbumEntry } from './results';
import { useQuickMatches } from './useQuickMatches';
import './QuickSearch.css';

const PLAY_ALL_LIMIT = 200;
const HISTORY_LIMIT = 8;
const FOCUS_DELAY_MS = 30;

export interface QuickSearchProps {
  open: boolean;
  onClose: () => void;
  navigate: Navigate;
}

export function QuickSearch({ open, onClose, navigate }: QuickSearchProps) {
  // Mounted only while open, so every opening starts from an empty box.
  return open ? <QuickSearchOpen onClose={onClose} navigate={navigate} /> : null;
}

interface RunnerParts {
  onClose(): void;
  playTracks(ids: number[]): void;
  navigate: Navigate;
  trimmed: string;
  playAll(): void;
  /** Puts a recent search in the box. */
  pickRecent(text: string): void;
}

/** What choosing an entry does: play it, open its view, or search for it. */
function runEntry(entry: Entry, { onClose, playTracks, navigate, trimmed, playAll, pickRecent }: RunnerParts) {
  switch (entry.kind) {
    case 'track':
      onClose();
      playTracks([entry.track.id]);
      break;
    case 'album':
      onClose();
      navigate({ name: 'search', query: entry.album.title });
      break;
    case 'playAll':
      playAll();
      break;
    case 'library':
      onClose();
      navigate({ name: 'search', query: trimmed });
      break;
    case 'soulseek':
      onClose();
      navigate({ name: 'soulseek', query: trimmed });
      break;
    case 'recent':
      pickRecent(entry.recent.query);
      break;
  }
}

/** Every entry the keys reach, in display order: the recent searches, or the matches and searches. */
function entriesOf(showRecent: boolean, recent: SearchHistoryEntry[], results: Track[], albums: AlbumEntry[]): Entry[] {
  return showRecent
    ? recent.map((r) => ({ kind: 'recent', recent: r }))
    : [
        ...results.map((track): Entry => ({ kind: 'track', track })),
        ...albums.map((album): Entry => ({ kind: 'album', album })),
        ...(results.length > 0 ? [{ kind: 'playAll' } as Entry] : []),
        { kind: 'library' },
        { kind: 'soulseek' },
      ];
}

/** Plays every track the query finds, up to the limit; when none is found nothing happens. */
async function playMatches(query: string, playQueue: (ids: number[]) => Promise<unknown>, onClose: () => void) {
  let tracks: Track[];
  try {
    tracks = await call('search_tracks', { query, limit: PLAY_ALL_LIMIT });
  } catch {
    return;
  }
  if (tracks.length === 0) return;
  onClose();
  void playQueue(tracks.map((t) => t.id));
}

function QuickSearchOpen({ onClose, navigate }: Omit<QuickSearchProps, 'open'>) {
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const [query, setQuery] = useState('');
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState<SearchHistoryEntry[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const trimmed = query.trim();
  const searchable = longEnough(trimmed);
  const { results, albums, clear } = useQuickMatches(trimmed, searchable);

  useModal(box, onClose);

  useEffect(() => {
    call('search_history', { limit: HISTORY_LIMIT }).then(setRecent, () => setRecent([]));
    const focus = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(focus);
  }, []);

  const changeQuery = (text: string) => {
    setQuery(text);
    setSelected(0);
    // Too short to search: what the last search found goes at once.
    if (!longEnough(text.trim())) clear();
  };

  const playAll = async () => {
    if (searchable) await playMatches(trimmed, playQueue, onClose);
  };

  // Its parts are made when an entry is chosen, never while rendering: choosing a recent search focuses the box.
  const run = (entry: Entry) =>
    runEntry(entry, {
      onClose,
      playTracks: (ids) => void playQueue(ids),
      navigate,
      trimmed,
      playAll: () => void playAll(),
      pickRecent: (text) => {
        changeQuery(text);
        // A click moves the focus off the input; typing and Space must still reach it.
        input.current?.focus();
      },
    });

  // One selection index over every entry the keys reach, in display order.
  const showRecent = !searchable && recent.length > 0;
  const entries = entriesOf(showRecent, recent, results, albums);

  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    const count = Math.max(1, entries.length);
    if (e.key === 'ArrowDown') {
      e.preventDefault();
      setSelected((i) => (i + 1) % count);
    } else if (e.key === 'ArrowUp') {
      e.preventDefault();
      setSelected((i) => (i - 1 + count) % count);
    } else if (e.key === 'Enter') {
      e.preventDefault();
      const entry = entries[selected];
      if (entry) run(entry);
      else if (searchable) void playAll();
      else onClose();
    }
  };

  const rowProps: RowProps = (index, entry) => ({
    role: 'option' as const,
    'aria-selected': index === selected,
    className: `cv-quick-row${index === selected ? ' is-selected' : ''}`,
    onMouseEnter: () => setSelected(index),
    onClick: () => run(entry),
  });

  return (
    <div className="cv-quick-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className="cv-quick" role="dialog" aria-modal="true" aria-label="Search" tabIndex={-1}>
        <div className="cv-quick-input-row">
          <Icon name="search" size={20} />
          <input
            ref={input}
            className="cv-quick-input"
            type="text"
            value={query}
            placeholder="Search your library…"
            aria-label="Search your library"
            autoComplete="off"
            spellCheck={false}
            onChange={(e) => changeQuery(e.target.value)}
            onKeyDown={onKeyDown}
          />
        </div>
        <div className="cv-quick-list" role="listbox" aria-label="Matches">
          <QuickList searchable={searchable} recent={recent} results={results} albums={albums} entries={entries} trimmed={trimmed} rowProps={rowProps} />
        </div>
      </div>
    </div>
  );
}
