import { useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { FolderNode, Track } from '../../bridge/records';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { usePlayerSelect } from '../../stores/player';

export interface FolderLists {
  children: FolderNode[];
  tracks: Track[];
}

export function loadFolder(path: string): Promise<FolderLists> {
  return Promise.all([call('folder_children', { parent: path }), call('folder_tracks', { path })]).then(([children, tracks]) => ({ children, tracks }));
}

/** Every track id below a folder, depth first: the folder's own tracks, then each child's in order. */
export async function gatherFolderIds(path: string): Promise<number[]> {
  const ids = (await call('folder_tracks', { path })).map((t) => t.id);
  const children = await call('folder_children', { parent: path });
  for (const child of children) ids.push(...(await gatherFolderIds(child.path)));
  return ids;
}

/** A track table that plays its list as shown from the clicked row. */
export function FolderTracks({ tracks, indent, ...flags }: { tracks: Track[]; indent?: number; showFormat?: boolean; sortable?: boolean }) {
  const currentTrack = usePlayerSelect((p) => p.currentTrack);
  const playQueue = usePlayerSelect((p) => p.playQueue);
  return (
    <div className="cv-folder-tracks" style={indent === undefined ? undefined : { marginLeft: indent }}>
      <TrackTable
        tracks={tracks}
        currentTrackId={currentTrack?.id ?? null}
        onPlayFrom={(ids, start) => void playQueue(ids, start)}
        showAlbum
        {...flags}
      />
    </div>
  );
}

export function FolderTreeNode({ node, depth }: { node: FolderNode; depth: number }) {
  const playQueue = usePlayerSelect((p) => p.playQueue);
  const [open, setOpen] = useState(false);
  const [kept, setKept] = useState<FolderLists | null>(null);
  const loading = useRef(false);

  const toggle = () => {
    if (open) {
      setOpen(false);
      return;
    }
    setOpen(true);
    if (kept || loading.current) return;
    loading.current = true;
    loadFolder(node.path)
      .then(setKept, () => {
        // Nothing kept: the next opening asks again.
      })
      .finally(() => {
        loading.current = false;
      });
  };

  const playFolder = async () => {
    try {
      const ids = await gatherFolderIds(node.path);
      if (ids.length > 0) await playQueue(ids, 0);
    } catch {
      // Abandoned without a message.
    }
  };

  const glyph = open ? 'open' : node.has_children ? 'closed' : 'leaf';
  return (
    <>
      <div className="cv-folder-row" style={{ paddingLeft: 8 + 18 * depth }}>
        <button type="button" className="cv-icon-btn cv-folder-toggle" aria-label={open ? 'Collapse' : 'Expand'} onClick={toggle}>
          <span className={`cv-folder-glyph cv-folder-glyph-${glyph}`}>{glyph === 'leaf' ? <Icon name="folder" size={14} /> : <Mark name="chevronDown" size={14} />}</span>
        </button>
        <Icon name="folder" size={14} className="cv-folder-icon" />
        <button type="button" className="cv-folder-name" onClick={toggle}>
          {node.name}
        </button>
        <span className="cv-folder-count">{formatCount(node.track_count, 'track')}</span>
        <button type="button" className="cv-icon-btn cv-folder-play" aria-label="Play folder" data-tip="Play folder" onClick={() => void playFolder()}>
          <Mark name="play" size={12} />
        </button>
      </div>
      {open && kept && (
        <>
          {kept.children.map((child) => (
            <FolderTreeNode key={child.path} node={child} depth={depth + 1} />
          ))}
          {kept.tracks.length > 0 && <FolderTracks tracks={kept.tracks} indent={26 + 18 * depth} />}
        </>
      )}
    </>
  );
}
