import { useState } from 'react';
import { EmptyState } from '../../components/EmptyState';
import { Icon } from '../../components/icons';
import { Mark } from '../../components/marks';
import { useAnswer } from '../../components/useAnswer';
import { useLibrarySelect } from '../../stores/library';
import { FolderSearch } from './FolderSearch';
import { FolderTracks, FolderTreeNode, loadFolder, type FolderLists } from './FolderTree';

export function FoldersView() {
  const folders = useLibrarySelect((l) => l.folders);
  const version = useLibrarySelect((l) => l.version);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  // Compared by content: a settings reload hands over a new array with the same folders.
  const foldersKey = JSON.stringify(folders);
  const [roots, setRoots] = useState<Map<string, FolderLists>>(() => new Map());

  // A failed walk keeps the previous lists.
  useAnswer(
    [foldersKey, version],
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
          onAction={() => void addFolders()}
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
