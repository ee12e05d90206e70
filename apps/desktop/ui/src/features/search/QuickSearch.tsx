import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { call } from '../../bridge/commands';
import type { SearchHistoryEntry, Track } from '../../bridge/records';
import { ArtImage } from '../../components/ArtImage';
import { formatDurationMs } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import type { Navigate } from '../../components/routes';
import { useEscape } from '../../components/useEscape';
import { useLatest } from '../../components/useLatest';
import { usePlayer } from '../../stores/player';
import { albumsOf, DEBOUNCE_MS, longEnough, type AlbumEntry } from './results';
import './QuickSearch.css';

const SEARCH_LIMIT = 40;
const PLAY_ALL_LIMIT = 200;
const HISTORY_LIMIT = 8;
const SHOWN_TRACKS = 10;
const SHOWN_ALBUMS = 5;
const FOCUS_DELAY_MS = 30;

type Entry =
  | { kind: 'track'; track: Track }
  | { kind: 'album'; album: AlbumEntry }
  | { kind: 'playAll' | 'library' | 'soulseek' }
  | { kind: 'recent'; recent: SearchHistoryEntry };

export interface QuickSearchProps {
  open: boolean;
  onClose: () => void;
  navigate: Navigate;
}

export function QuickSearch({ open, onClose, navigate }: QuickSearchProps) {
  // Mounted only while open, so every opening starts from an empty box.
  return open ? <QuickSearchOpen onClose={onClose} navigate={navigate} /> : null;
}

function QuickSearchOpen({ onClose, navigate }: Omit<QuickSearchProps, 'open'>) {
  const player = usePlayer();
  const [query, setQuery] = useState('');
  const [results, setResults] = useState<Track[]>([]);
  const [albums, setAlbums] = useState<AlbumEntry[]>([]);
  const [selected, setSelected] = useState(0);
  const [recent, setRecent] = useState<SearchHistoryEntry[]>([]);
  const input = useRef<HTMLInputElement>(null);
  const trimmed = query.trim();
  const searchable = longEnough(trimmed);
  // The query an answer must still match to be shown.
  const current = useLatest(trimmed);

  useEscape(true, onClose);

  useEffect(() => {
    call('search_history', { limit: HISTORY_LIMIT }).then(
      (rows) => setRecent(rows.map((r) => ({ id: r.id, query: r.query }))),
      () => setRecent([]),
    );
    const focus = setTimeout(() => input.current?.focus(), FOCUS_DELAY_MS);
    return () => clearTimeout(focus);
  }, []);

  useEffect(() => {
    if (!searchable) return;
    const timer = setTimeout(() => {
      call('search_advanced', { query: trimmed, limit: SEARCH_LIMIT }).then(
        (tracks) => {
          if (current.current !== trimmed) return;
          setResults(tracks.slice(0, SHOWN_TRACKS));
          setAlbums(albumsOf(tracks, SHOWN_ALBUMS));
        },
        () => {
          if (current.current !== trimmed) return;
          setResults([]);
          setAlbums([]);
        },
      );
    }, DEBOUNCE_MS);
    return () => clearTimeout(timer);
  }, [trimmed, searchable, current]);

  const changeQuery = (text: string) => {
    setQuery(text);
    setSelected(0);
    // Too short to search: what the last search found goes at once.
    if (!longEnough(text.trim())) {
      setResults([]);
      setAlbums([]);
    }
  };

  const playAll = async () => {
    if (!searchable) return;
    let tracks: Track[];
    try {
      tracks = await call('search_tracks', { query: trimmed, limit: PLAY_ALL_LIMIT });
    } catch {
      return;
    }
    if (tracks.length === 0) return;
    onClose();
    void player.playQueue(tracks.map((t) => t.id));
  };

  const run = (entry: Entry) => {
    switch (entry.kind) {
      case 'track':
        onClose();
        void player.playQueue([entry.track.id]);
        break;
      case 'album':
        onClose();
        navigate({ name: 'search', query: entry.album.title });
        break;
      case 'playAll':
        void playAll();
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
        changeQuery(entry.recent.query);
        // A click moves the focus off the input; typing and Space must still reach it.
        input.current?.focus();
        break;
    }
  };

  // One selection index over every entry the keys reach, in display order.
  const showRecent = !searchable && recent.length > 0;
  const entries: Entry[] = showRecent
    ? recent.map((r) => ({ kind: 'recent', recent: r }))
    : [
        ...results.map((track): Entry => ({ kind: 'track', track })),
        ...albums.map((album): Entry => ({ kind: 'album', album })),
        ...(results.length > 0 ? [{ kind: 'playAll' } as Entry] : []),
        { kind: 'library' },
        { kind: 'soulseek' },
      ];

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

  const rowProps = (index: number, entry: Entry) => ({
    role: 'option' as const,
    'aria-selected': index === selected,
    className: `cv-quick-row${index === selected ? ' is-selected' : ''}`,
    onMouseEnter: () => setSelected(index),
    onClick: () => run(entry),
  });

  const actionRow = (index: number, entry: Entry, label: string) => (
    <div key={entry.kind} {...rowProps(index, entry)}>
      <span className="cv-quick-action-icon">
        <Mark name="play" size={14} />
      </span>
      <span className="cv-quick-main">{label}</span>
    </div>
  );

  const list = () => {
    if (!searchable) {
      if (!showRecent) return null;
      return (
        <>
          <div className="cv-quick-heading">Recent searches</div>
          {recent.map((r, i) => (
            <div key={r.id} {...rowProps(i, entries[i])}>
              <span className="cv-quick-action-icon">
                <Icon name="search" size={14} />
              </span>
              <span className="cv-quick-main">{r.query}</span>
            </div>
          ))}
        </>
      );
    }
    let index = 0;
    const trackRows = results.map((t) => {
      const i = index++;
      return (
        <div key={`t${t.id}`} {...rowProps(i, entries[i])}>
          <ArtImage path={t.art_path} alt={t.album ?? t.title} className="cv-quick-art" />
          <span className="cv-quick-main">
            <span className="cv-quick-title">{t.title}</span>
            <span className="cv-quick-sub">
              {t.artist || 'Unknown artist'}
              {t.album ? ` · ${t.album}` : ''}
            </span>
          </span>
          <span className="cv-quick-duration">{formatDurationMs(t.duration_ms)}</span>
        </div>
      );
    });
    const albumRows = albums.map((a) => {
      const i = index++;
      return (
        <div key={a.key} {...rowProps(i, entries[i])}>
          <ArtImage path={a.art_path} alt={a.title} className="cv-quick-art" />
          <span className="cv-quick-main">
            <span className="cv-quick-title">{a.title}</span>
            <span className="cv-quick-sub">{a.artist || 'Unknown artist'}</span>
          </span>
        </div>
      );
    });
    const actions = entries.slice(index).map((entry, k) => {
      const i = index + k;
      if (entry.kind === 'playAll') return actionRow(i, entry, `Play all ${results.length} match${results.length === 1 ? '' : 'es'}`);
      if (entry.kind === 'library') return actionRow(i, entry, 'See all in library');
      return actionRow(i, entry, 'Search Soulseek');
    });
    return (
      <>
        {trackRows}
        {albumRows.length > 0 && <div className="cv-quick-heading">Albums</div>}
        {albumRows}
        {trackRows.length === 0 && albumRows.length === 0 && <div className="cv-quick-empty">No matches for “{trimmed}”.</div>}
        {actions}
      </>
    );
  };

  return (
    <div className="cv-quick-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className="cv-quick" role="dialog" aria-modal="true" aria-label="Search">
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
          {list()}
        </div>
      </div>
    </div>
  );
}
