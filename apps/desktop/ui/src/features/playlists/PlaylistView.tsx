import { useState } from 'react';
import { call } from '../../bridge/commands';
import { saveDialog } from '../../bridge/dialog';
import { errorText } from '../../bridge/errors';
import { BackButton } from '../../components/BackButton';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import type { Navigate } from '../../components/routes';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayList } from '../../components/tracks/usePlayList';
import { useLibrarySelect } from '../../stores/library';
import { usePlayerSelect } from '../../stores/player';
import { useToast, type ShowToast } from '../../stores/toasts';
import { PlaylistRowActions } from './PlaylistRowActions';
import { SmartPlaylistEditor } from './SmartPlaylistEditor';
import { usePlaylistTracks } from './usePlaylistTracks';
import { readStoredRules } from './smartRules';
import './playlists.css';

export const EXPORT_DIALOG = { title: 'Export playlist', filters: [{ name: 'M3U playlist', extensions: ['m3u8', 'm3u'] }] };

/** The field that renames the playlist; an empty name leaves it as it was. */
function RenameField({ initial, onSave }: { initial: string; onSave: (name: string) => void }) {
  const [text, setText] = useState(initial);
  return (
    <div className="cv-playlist-rename">
      <input
        className="cv-input"
        aria-label="Playlist name"
        value={text}
        autoFocus
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === 'Enter') {
            e.preventDefault();
            onSave(text);
          } else if (e.key === 'Escape') {
            e.preventDefault();
            onSave('');
          }
        }}
      />
      <button type="button" className="cv-btn cv-btn-primary" onClick={() => onSave(text)}>
        Save
      </button>
    </div>
  );
}

interface CommandParts {
  playlistId: number;
  name: string;
  count: number;
  toast: ShowToast;
  reload(): Promise<void>;
  refreshPlaylists(): Promise<void>;
  /** Ends the renaming. */
  done(): void;
  navigate: Navigate;
}

/** The playlist's commands: its entries moved and removed, and the playlist renamed, exported or deleted. */
function playlistCommands({ playlistId, name, count, toast, reload, refreshPlaylists, done, navigate }: CommandParts) {
  const attempt = async (work: () => Promise<unknown>): Promise<boolean> => {
    try {
      await work();
      return true;
    } catch (e) {
      toast(errorText(e), 'error');
      return false;
    }
  };

  const move = async (from: number, to: number) => {
    if (to < 0 || to >= count) return;
    if (await attempt(() => call('move_in_playlist', { playlistId, from, to }))) await reload();
  };

  const remove = async (trackId: number) => {
    if (!(await attempt(() => call('remove_from_playlist', { playlistId, trackId })))) return;
    toast('Removed from playlist', 'success');
    await reload();
  };

  const rename = async (given: string) => {
    const trimmed = given.trim();
    if (trimmed === '') {
      done();
      return;
    }
    if (!(await attempt(() => call('rename_playlist', { id: playlistId, name: trimmed })))) return;
    await refreshPlaylists();
    done();
    toast('Playlist renamed', 'success');
  };

  const exportM3u = async () => {
    try {
      const dest = await saveDialog({ ...EXPORT_DIALOG, defaultPath: `${name}.m3u8` });
      if (dest === null) return;
      const count = await call('export_playlist_m3u', { playlistId, dest });
      toast(`Exported ${count} tracks to ${dest}`, 'success');
    } catch (e) {
      toast(errorText(e), 'error');
    }
  };

  const deletePlaylist = async () => {
    if (!(await attempt(() => call('delete_playlist', { id: playlistId })))) return;
    toast('Playlist deleted', 'success');
    await refreshPlaylists();
    navigate({ name: 'home' });
  };

  return { move, remove, rename, exportM3u, deletePlaylist };
}

export function PlaylistView({ playlistId, navigate }: { playlistId: number; navigate: Navigate }) {
  const playlists = useLibrarySelect((l) => l.playlists);
  const version = useLibrarySelect((l) => l.version);
  const noteSmartCount = useLibrarySelect((l) => l.noteSmartCount);
  const refreshPlaylists = useLibrarySelect((l) => l.refreshPlaylists);
  const playPlaylist = usePlayerSelect((p) => p.playPlaylist);
  const toast = useToast();
  const [editorOpen, setEditorOpen] = useState(false);
  const [renaming, setRenaming] = useState(false);
  const table = usePlayList();
  const playlist = playlists.find((p) => p.id === playlistId);
  // A plain playlist's stored count is its length: when a row menu or the bulk bar added to
  // this playlist, the count moves first and the rows follow it.
  const storedCount = playlist && !playlist.is_smart ? playlist.track_count : null;
  const { tracks, loadedFor, load } = usePlaylistTracks(playlistId, storedCount, version, noteSmartCount);

  if (!playlist) return <div className="cv-view">Playlist not found.</div>;
  const smart = !!playlist.is_smart;

  const reload = () => load(true).then(refreshPlaylists);
  const done = () => setRenaming(false);
  const parts = { playlistId, name: playlist.name, count: tracks.length, toast, reload, refreshPlaylists, done, navigate };
  const { move, remove, rename, exportM3u, deletePlaylist } = playlistCommands(parts);

  const stored = smart ? readStoredRules(playlist.rules_json) : null;

  return (
    <div className="cv-view">
      <BackButton label="All playlists" to={{ name: 'playlists' }} navigate={navigate} />
      <div className="cv-hero">
        <div className="cv-hero-text">
          <div className="cv-hero-eyebrow">Playlist</div>
          {renaming ? (
            <RenameField initial={playlist.name} onSave={(name) => void rename(name)} />
          ) : (
            <h1 className="cv-hero-title cv-playlist-title" title={playlist.name}>
              {smart && <Icon name="funnel" size={24} className="cv-smart-badge" />}
              {playlist.name}
            </h1>
          )}
          <div className="cv-hero-meta">{formatCount(smart && loadedFor === playlistId ? tracks.length : playlist.track_count, 'track')}</div>
          <div className="cv-hero-actions">
            <button type="button" className="cv-btn cv-btn-primary" onClick={() => void playPlaylist(playlistId)}>
              <Mark name="play" /> Play
            </button>
            {smart && (
              <button type="button" className="cv-btn" onClick={() => setEditorOpen(true)}>
                <Icon name="funnel" size={14} /> Edit rules
              </button>
            )}
            <button
              type="button"
              className="cv-btn"
              onClick={() => setRenaming(true)}
            >
              <Mark name="edit" size={14} /> Rename
            </button>
            <button type="button" className="cv-btn" onClick={() => void exportM3u()}>
              Export
            </button>
            <button type="button" className="cv-btn cv-btn-danger" onClick={() => void deletePlaylist()}>
              <Icon name="bin" size={14} /> Delete
            </button>
          </div>
        </div>
      </div>
      <TrackTable
        tracks={tracks}
        {...table}
        showAlbum
        actionCount={smart ? 0 : 3}
        actions={
          smart
            ? undefined
            : (track, row) => <PlaylistRowActions row={row} last={tracks.length - 1} onMove={(to) => void move(row, to)} onRemove={() => void remove(track.id)} />
        }
      />
      {editorOpen && stored && (
        <SmartPlaylistEditor
          playlistId={playlistId}
          initialName={playlist.name}
          initialRules={stored.rules}
          initialMatch={stored.match}
          onSaved={() => void load(false)}
          onClose={() => setEditorOpen(false)}
        />
      )}
    </div>
  );
}
