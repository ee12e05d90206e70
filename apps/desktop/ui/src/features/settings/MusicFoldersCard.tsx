import { Icon } from '../../components/icons';
import { ScanProgress } from '../../components/ScanProgress';
import { useLibrary } from '../../stores/library';
import { Card, FolderList } from './parts';

export function MusicFoldersCard() {
  const library = useLibrary();
  const scanning = library.scan.active;
  return (
    <Card title="Music folders">
      <FolderList
        folders={library.folders}
        empty="No folders yet — add your music to get started."
        removeLabel="Remove "
        onRemove={(path) => void library.removeFolder(path)}
      />
      <div className="cv-actions">
        <button type="button" className="cv-btn cv-btn-primary" onClick={() => void library.addFolders(true)}>
          <Icon name="plus" /> Add folder
        </button>
        <button
          type="button"
          className="cv-btn cv-btn-ghost"
          disabled={library.folders.length === 0 || scanning}
          onClick={() => void library.scanLibrary()}
        >
          {scanning ? 'Scanning…' : 'Rescan library'}
        </button>
      </div>
      <ScanProgress scan={library.scan} />
    </Card>
  );
}
