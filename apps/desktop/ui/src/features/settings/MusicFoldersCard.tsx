import { Icon } from '../../components/icons';
import { ScanProgress } from '../../components/ScanProgress';
import { useLibrarySelect } from '../../stores/library';
import { Card, FolderList } from './parts';

export function MusicFoldersCard() {
  const scan = useLibrarySelect((l) => l.scan);
  const folders = useLibrarySelect((l) => l.folders);
  const missing = useLibrarySelect((l) => l.missingFolders);
  const removeFolder = useLibrarySelect((l) => l.removeFolder);
  const addFolders = useLibrarySelect((l) => l.addFolders);
  const scanLibrary = useLibrarySelect((l) => l.scanLibrary);
  const scanning = scan.active;
  return (
    <Card title="Music folders">
      <FolderList
        folders={folders}
        empty="No folders yet — add your music to get started."
        removeLabel="Remove "
        onRemove={(path) => void removeFolder(path)}
        missing={missing}
      />
      <div className="cv-actions">
        <button type="button" className="cv-btn cv-btn-primary" onClick={() => void addFolders(true)}>
          <Icon name="plus" /> Add folder
        </button>
        <button
          type="button"
          className="cv-btn cv-btn-ghost"
          disabled={folders.length === 0 || scanning}
          onClick={() => void scanLibrary()}
        >
          {scanning ? 'Scanning…' : 'Rescan library'}
        </button>
      </div>
      <ScanProgress scan={scan} />
    </Card>
  );
}
