import { useId, useLayoutEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { PlaylistSummary, Track } from '../../bridge/records';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import { useToast } from '../../stores/toasts';
import { useEscape } from '../useEscape';
import { useMenuKeys } from '../useMenuKeys';
import { placeMenu, playlistsTakingTracks } from './tableLogic';

export interface TrackMenuProps {
  track: Track;
  x: number;
  y: number;
  /** Closes the menu; the table puts the focus back where it was. */
  onClose: () => void;
  /** Plays the track as its row would; without it there is no Play entry. */
  onPlay?: () => void;
  /** Opens the rename dialog for the track; without it the entry is disabled. */
  onRename?: (track: Track) => void;
  /** Told once the loved flag was stored, so the row shows it at once. */
  onLoved?: (track: Track, loved: boolean) => void;
}

export function TrackMenu({ track, x, y, onClose, onPlay, onRename, onLoved }: TrackMenuProps) {
  const playNext = usePlayerSelect((p) => p.playNext);
  const addToQueue = usePlayerSelect((p) => p.addToQueue);
  const playlists = playlistsTakingTracks(useLibrarySelect((l) => l.playlists));
  const toast = useToast();
  const [listOpen, setListOpen] = useState(false);
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState({ left: x, top: y });
  const titleId = useId();
  useEscape(true, onClose);

  const onKeyDown = useMenuKeys(box, onClose);

  // Opened near the window's right or bottom edge, the menu moves in so all of it shows; the
  // playlist list makes it taller, so it is placed again when that opens.
  useLayoutEffect(() => {
    const r = box.current?.getBoundingClientRect();
    if (!r) return;
    const next = placeMenu(x, y, r, { width: window.innerWidth, height: window.innerHeight });
    setPlace((old) => (old.left === next.left && old.top === next.top ? old : next));
  }, [x, y, listOpen, playlists.length]);

  // Items close the menu at once; the reply only matters for its toast.
  const start = (work: () => Promise<void>) => {
    onClose();
    void work();
  };
  const quiet = (work: () => Promise<unknown>) =>
    start(async () => {
      try {
        await work();
      } catch (e) {
        toast(errorText(e), 'error');
      }
    });

  return (
    <div className="cv-menu-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()} onContextMenu={(e) => e.preventDefault()}>
      <div ref={box} className="cv-track-menu" role="menu" aria-labelledby={titleId} style={place} onKeyDown={onKeyDown}>
        <div id={titleId} className="cv-track-menu-title" title={track.title}>
          {track.title}
        </div>
        {onPlay && (
          <button type="button" role="menuitem" tabIndex={-1} onClick={() => start(async () => onPlay())}>
            Play
          </button>
        )}
        <button type="button" role="menuitem" tabIndex={-1} onClick={() => start(() => playNext(track.id))}>
          Play next
        </button>
        <button type="button" role="menuitem" tabIndex={-1} onClick={() => start(() => addToQueue(track.id))}>
          Add to queue
        </button>
        <button
          type="button"
          role="menuitem"
          tabIndex={-1}
          onClick={() =>
            quiet(async () => {
              await call('track_set_loved', { id: track.id, loved: !track.loved });
              onLoved?.(track, !track.loved);
            })
          }
        >
          {track.loved ? 'Unlove' : 'Love'}
        </button>
        <button type="button" role="menuitem" tabIndex={-1} aria-expanded={listOpen} onClick={() => setListOpen((o) => !o)}>
          Add to playlist
        </button>
        {listOpen && <PlaylistChoices trackId={track.id} playlists={playlists} start={start} />}
        <button type="button" role="menuitem" tabIndex={-1} onClick={() => quiet(() => call('reveal_in_finder', { path: track.path }))}>
          Reveal in Finder
        </button>
        <button
          type="button"
          role="menuitem"
          tabIndex={-1}
          disabled={!onRename}
          onClick={() => {
            onClose();
            onRename?.(track);
          }}
        >
          Rename…
        </button>
      </div>
    </div>
  );
}

interface PlaylistChoicesProps {
  trackId: number;
  playlists: PlaylistSummary[];
  /** Closes the menu and starts the work, as every item does. */
  start: (work: () => Promise<void>) => void;
}

/** The playlists the track can be added to, opened under the menu's Add to playlist. */
function PlaylistChoices({ trackId, playlists, start }: PlaylistChoicesProps) {
  const refreshPlaylists = useLibrarySelect((l) => l.refreshPlaylists);
  const toast = useToast();
  return (
    <div className="cv-track-menu-list">
      {playlists.length === 0 ? (
        <div className="cv-track-menu-none">No playlists yet.</div>
      ) : (
        playlists.map((p) => (
          <button
            key={p.id}
            type="button"
            role="menuitem"
            tabIndex={-1}
            onClick={() =>
              start(async () => {
                try {
                  await call('append_to_playlist', { playlistId: p.id, trackId });
                  toast(`Added to ${p.name}`, 'success');
                  // The sidebar and the playlist's page show the new count.
                  await refreshPlaylists();
                } catch (e) {
                  toast(errorText(e), 'error');
                }
              })
            }
          >
            {p.name}
          </button>
        ))
      )}
    </div>
  );
}
