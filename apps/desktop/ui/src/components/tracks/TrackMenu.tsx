import { useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Track } from '../../bridge/records';
import { useLibrary } from '../../stores/library';
import { usePlayer } from '../../stores/player';
import { useToast } from '../../stores/toasts';
import { useEscape } from '../useEscape';

export interface TrackMenuProps {
  track: Track;
  x: number;
  y: number;
  onClose: () => void;
  /** Opens the rename dialog for the track; without it the entry is disabled. */
  onRename?: (track: Track) => void;
}

export function TrackMenu({ track, x, y, onClose, onRename }: TrackMenuProps) {
  const player = usePlayer();
  const { playlists } = useLibrary();
  const toast = useToast();
  const [listOpen, setListOpen] = useState(false);
  useEscape(true, onClose);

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
      <div className="cv-track-menu" role="menu" style={{ left: x, top: y }}>
        <div className="cv-track-menu-title" title={track.title}>
          {track.title}
        </div>
        <button type="button" role="menuitem" onClick={() => start(() => player.playNext(track.id))}>
          Play next
        </button>
        <button type="button" role="menuitem" onClick={() => start(() => player.addToQueue(track.id))}>
          Add to queue
        </button>
        <button type="button" role="menuitem" onClick={() => quiet(() => call('track_set_loved', { id: track.id, loved: !track.loved }))}>
          {track.loved ? 'Unlove' : 'Love'}
        </button>
        <button type="button" role="menuitem" aria-expanded={listOpen} onClick={() => setListOpen((o) => !o)}>
          Add to playlist
        </button>
        {listOpen && (
          <div className="cv-track-menu-list">
            {playlists.length === 0 ? (
              <div className="cv-track-menu-none">No playlists yet.</div>
            ) : (
              playlists.map((p) => (
                <button
                  key={p.id}
                  type="button"
                  role="menuitem"
                  onClick={() =>
                    start(async () => {
                      try {
                        await call('append_to_playlist', { playlistId: p.id, trackId: track.id });
                        toast(`Added to ${p.name}`, 'success');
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
        )}
        <button type="button" role="menuitem" onClick={() => quiet(() => call('reveal_in_finder', { path: track.path }))}>
          Reveal in Finder
        </button>
        <button
          type="button"
          role="menuitem"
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
