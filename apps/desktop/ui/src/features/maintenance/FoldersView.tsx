import { useEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { FolderNode, Track } from '../../bridge/records';
import { EmptyState } from '../../components/EmptyState';
import { formatCount } from '../../components/format';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { TrackTable } from '../../components/tracks/TrackTable';
import { useAnswer } from '../../components/useAnswer';
import { useLatest } from '../../components/useLatest';
import { useLibrary } from '../../stores/library';
import { usePlayer } from '../../stores/player';

interface FolderLists {
  children: FolderNode[];
  tracks: Track[];
}

const grouped = new Intl.NumberFormat('en-US');

export const matchLabel = (n: number) => `${grouped.format(n)} ${n === 1 ? 'match' : 'matches'}`;

function loadFolder(path: string): Promise<FolderLists> {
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
function FolderTracks({ tracks, indent, ...flags }: { tracks: Track[]; indent?: number; showFormat?: boolean; sortable?: boolean }) {
  const player = usePlayer();
  return (
    <div className="cv-folder-tracks" style={indent === undefined ? undefined : { marginLeft: indent }}>
      <TrackTable
        tracks={tracks}
        currentTrackId={player.currentTrack?.id ?? null}
        onPlayFrom={(ids, start) => void player.playQueue(ids, start)}
        showAlbum
        {...flags}
      />
    </div>
  );
}

export function FoldersView() {
  const library = useLibrary();
  const folders = library.folders;
  // Compared by content: a settings reload hands over a new array with the same folders.
  const foldersKey = JSON.stringify(folders);
  const [roots, setRoots] = useState<Map<string, FolderLists>>(() => new Map());

  // A failed walk keeps the previous lists.
  useAnswer(
    [foldersKey, library.version],
    async (signal) => {
      const next = new Map<string, FolderLists>();
      for (const folder of folders) {
        // An answer that can no longer land needs no more folders read.
        if (signal.aborted) break;
        next.set(folder, await loadFolder(folder));
      }
      return next;
    },
    setRoots,
  );

  if (folders.length === 0) {
    return (
      <div className="cv-view">
        <EmptyState
          icon={<Mark name="music" size={32} />}
          title="No folders yet"
          subtitle="Scan a music folder to browse it here."
          actionLabel="Add your music"
          onAction={() => void library.addFolders()}
        />
      </div>
    );
  }
  return (
    <div className="cv-view cv-folders">
      <FolderSearch />
      {folders.map((folder) => {
        const lists = roots.get(folder);
        return (
          <section key={folder} className="cv-folder-root">
            <div className="cv-folder-root-label" title={folder}>
              <Icon name="folder" size={14} />
              <span className="cv-ellipsis">{folder}</span>
            </div>
            {lists?.children.map((node) => (
              <FolderTreeNode key={node.path} node={node} depth={0} />
            ))}
            {lists && lists.tracks.length > 0 && <FolderTracks tracks={lists.tracks} indent={26} />}
          </section>
        );
      })}
    </div>
  );
}

function FolderSearch() {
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

export function FolderTreeNode({ node, depth }: { node: FolderNode; depth: number }) {
  const player = usePlayer();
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
      if (ids.length > 0) await player.playQueue(ids, 0);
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
