import { useEffect, useRef, useState, type RefObject } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { PlaylistSummary, Track } from '../../bridge/records';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { Mark } from '../marks';
import { useEscape } from '../useEscape';
import { useLatest } from '../useLatest';
import { useMenuKeys } from '../useMenuKeys';
import { bulkDoneText, playlistsTakingTracks, removeQuestion } from './tableLogic';

export interface BulkBarProps {
  ids: number[];
  onDone: () => void;
  /** Told what a rating or love stored for every selected track, so the rows show it at once. */
  onMarked?: (ids: number[], change: Pick<Partial<Track>, 'rating' | 'loved'>) => void;
}

/**
 * The playlists to add the selection to, as a menu: it takes the focus, and Escape, Tab or a
 * press anywhere outside it and its button closes it.
 */
function PlaylistMenu({ playlists, button, onPick, onClose }: { playlists: PlaylistSummary[]; button: RefObject<HTMLElement | null>; onPick: (p: PlaylistSummary) => void; onClose: () => void }) {
  const box = useRef<HTMLDivElement>(null);
  const close = useLatest(onClose);
  const onKeyDown = useMenuKeys(box, onClose);
  useEscape(true, () => {
    onClose();
    button.current?.focus({ preventScroll: true });
  });
  useEffect(() => {
    const onPress = (e: PointerEvent) => {
      const at = e.target as Node;
      if (!box.current?.contains(at) && !button.current?.contains(at)) close.current();
    };
    document.addEventListener('pointerdown', onPress);
    return () => document.removeEventListener('pointerdown', onPress);
  }, [button, close]);
  return (
    <div ref={box} className="cv-bulkbar-list" role="menu" aria-label="Add to playlist" onKeyDown={onKeyDown}>
      {playlists.map((p) => (
        <button key={p.id} type="button" role="menuitem" tabIndex={-1} onClick={() => onPick(p)}>
          {p.name}
        </button>
      ))}
    </div>
  );
}

export function BulkBar({ ids, onDone, onMarked }: BulkBarProps) {
  const refreshAll = useLibrarySelect((l) => l.refreshAll);
  const playlists = useLibrarySelect((l) => l.playlists);
  const refreshPlaylists = useLibrarySelect((l) => l.refreshPlaylists);
  const toast = useToast();
  const [listOpen, setListOpen] = useState(false);
  const listButton = useRef<HTMLButtonElement>(null);

  /** Runs a bulk command that answers how many tracks it changed, then its toast. */
  const run = async (work: () => Promise<number>, verb: string, after?: () => unknown) => {
    try {
      const count = await work();
      toast(bulkDoneText(count, verb), 'success');
      onDone();
      await after?.();
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const remove = async () => {
    if (!window.confirm(removeQuestion(ids.length))) return;
    await run(() => call('bulk_delete_from_library', { trackIds: ids }), 'removed from library');
    await refreshAll();
  };

  return (
    <div className="cv-bulkbar">
      <span className="cv-bulkbar-count">{ids.length} selected</span>
      <span className="cv-bulkbar-playlists">
        <button ref={listButton} type="button" className="cv-btn cv-btn-small" aria-haspopup="menu" aria-expanded={listOpen} onClick={() => setListOpen((o) => !o)}>
          Add to playlist
        </button>
        {listOpen && (
          <PlaylistMenu
            playlists={playlistsTakingTracks(playlists)}
            button={listButton}
            onClose={() => setListOpen(false)}
            onPick={(p) => {
              setListOpen(false);
              void run(() => call('bulk_add_to_playlist', { playlistId: p.id, trackIds: ids }), 'added to playlist', refreshPlaylists);
            }}
          />
        )}
      </span>
      <span className="cv-stars">
        {[1, 2, 3, 4, 5].map((n) => (
          <button key={n} type="button" className="cv-star" aria-label={`Rate ${n}`} onClick={() => void run(() => call('bulk_set_rating', { trackIds: ids, rating: n }), `rated ${n}/5`, () => onMarked?.(ids, { rating: n }))}>
            ★
          </button>
        ))}
      </span>
      <button type="button" className="cv-btn cv-btn-small" onClick={() => void run(() => call('bulk_set_loved', { trackIds: ids, loved: true }), 'loved', () => onMarked?.(ids, { loved: true }))}>
        Love
      </button>
      <button type="button" className="cv-btn cv-btn-small cv-btn-danger" data-tip="Removes from the library; files stay on disk" onClick={() => void remove()}>
        Remove
      </button>
      <button type="button" className="cv-icon-btn" aria-label="Clear selection" onClick={onDone}>
        <Mark name="close" />
      </button>
    </div>
  );
}
