import { useState } from 'react';
import type { PlaylistSummary } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import type { Navigate } from '../../components/routes';
import { useLibrarySelect } from '../../stores/library';
import { SmartPlaylistEditor } from './SmartPlaylistEditor';
import './playlists.css';

/** "Smart playlist · 3 tracks" or "1 track"; the count is the stored entries. */
export function playlistMeta(p: PlaylistSummary): string {
  const count = formatCount(p.track_count, 'track');
  return p.is_smart ? `Smart playlist · ${count}` : count;
}

export function PlaylistsView({ navigate }: { navigate: Navigate }) {
  const playlists = useLibrarySelect((l) => l.playlists);
  const createPlaylist = useLibrarySelect((l) => l.createPlaylist);
  const [editorOpen, setEditorOpen] = useState(false);

  return (
    <div className="cv-view">
      <div className="cv-playlists-toolbar">
        <button type="button" className="cv-btn" onClick={() => setEditorOpen(true)}>
          <Icon name="funnel" size={14} /> New smart playlist
        </button>
      </div>
      {playlists.length === 0 ? (
        <EmptyState
          icon={<Icon name="list" size={32} />}
          title="No playlists yet"
          subtitle="Create one from the sidebar, or right-click any track to add it."
          actionLabel="New playlist"
          onAction={() => void createPlaylist('New playlist')}
        />
      ) : (
        <div className="cv-playlist-grid">
          {playlists.map((p) => (
            <button key={p.id} type="button" className="cv-tile cv-playlist-tile" onClick={() => navigate({ name: 'playlist', playlistId: p.id })}>
              <span className="cv-playlist-tile-name">
                {p.is_smart ? <Icon name="funnel" size={14} className="cv-smart-badge" /> : null}
                <span className="cv-ellipsis" title={p.name}>
                  {p.name}
                </span>
              </span>
              <span className="cv-playlist-tile-meta">{playlistMeta(p)}</span>
            </button>
          ))}
        </div>
      )}
      {editorOpen && <SmartPlaylistEditor onClose={() => setEditorOpen(false)} />}
    </div>
  );
}
