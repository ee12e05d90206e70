import { useCallback, useEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import { errorText } from '../../bridge/errors';
import type { Track } from '../../bridge/records';
import { useToast } from '../../stores/toasts';

/**
 * A playlist's rows, read again on every library change and whenever the stored count of a
 * plain playlist (`storedCount`, null for a smart one) differs from the rows shown.
 */
export function usePlaylistTracks(playlistId: number, storedCount: number | null, version: number, noteSmartCount: (id: number, count: number) => void) {
  const toast = useToast();
  const [tracks, setTracks] = useState<Track[]>([]);
  const [loadedFor, setLoadedFor] = useState<number | null>(null);
  const mounted = useRef(true);
  const ticket = useRef(0);

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);

  // Only the newest request of a still-open view may set the list.
  const load = useCallback(
    (silent: boolean) => {
      const mine = ++ticket.current;
      const current = () => mounted.current && mine === ticket.current;
      return call('playlist_tracks', { playlistId }).then(
        (list) => {
          if (!current()) return;
          setTracks(list);
          setLoadedFor(playlistId);
          // A smart playlist's stored count covers only appended entries; the sidebar and the
          // tiles show what its rules select.
          noteSmartCount(playlistId, list.length);
        },
        (e) => {
          if (!current()) return;
          if (silent) setTracks([]);
          else toast(errorText(e), 'error');
        },
      );
    },
    [playlistId, toast, noteSmartCount],
  );

  useEffect(() => {
    void load(false);
  }, [load, version]);

  const shownCount = tracks.length;
  useEffect(() => {
    if (storedCount !== null && loadedFor === playlistId && storedCount !== shownCount) void load(true);
  }, [storedCount, shownCount, loadedFor, playlistId, load]);
  return { tracks, loadedFor, load };
}
