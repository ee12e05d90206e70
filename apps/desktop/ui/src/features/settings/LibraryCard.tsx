import { useState } from 'react';
import { openDialog, pathList, saveDialog } from '../../bridge/dialog';
import { errorText } from '../../bridge/errors';
import { DEFAULT_PATTERN } from '../../components/organize/organize';
import { useLibrarySelect } from '../../stores/library';
import { useToast } from '../../stores/toasts';
import { Card, Hint, Row } from './parts';
import { useSettingsCommand } from './useSettingsActions';

/** The one file of an open-dialog answer, or null. */
async function pickFile(options: Parameters<typeof openDialog>[0]): Promise<string | null> {
  return pathList(await openDialog(options))[0] ?? null;
}

export function LibraryCard({ onOrganize }: { onOrganize: () => void }) {
  const config = useLibrarySelect((l) => l.config);
  const refreshConfig = useLibrarySelect((l) => l.refreshConfig);
  const refreshAll = useLibrarySelect((l) => l.refreshAll);
  const toast = useToast();
  const command = useSettingsCommand();
  const storedPattern = config?.organize.pattern;
  const [pattern, setPattern] = useState(storedPattern || DEFAULT_PATTERN);
  // A newly saved pattern replaces the field's text; no saved pattern leaves it as it is.
  const [seenPattern, setSeenPattern] = useState(storedPattern);
  if (seenPattern !== storedPattern) {
    setSeenPattern(storedPattern);
    if (storedPattern) setPattern(storedPattern);
  }

  // Dialog failures show like command failures.
  const guarded = (run: () => Promise<void>) => () => void run().catch((e) => toast(errorText(e), 'error'));

  const importM3u = guarded(async () => {
    const path = await pickFile({ title: 'Import playlist', filters: [{ name: 'Playlists', extensions: ['m3u', 'm3u8'] }] });
    if (!path) return;
    const result = await command('import_playlist_m3u', { path });
    if (!result.ok) return;
    const [, added, skipped] = result.value;
    await refreshConfig();
    await refreshAll();
    toast(`Imported playlist: ${added} tracks, ${skipped} skipped`, 'success');
  });

  const importItunes = guarded(async () => {
    const path = await pickFile({ title: 'Import iTunes library', filters: [{ name: 'iTunes Library', extensions: ['xml'] }] });
    if (!path) return;
    const result = await command('import_itunes_xml', { path });
    if (!result.ok) return;
    const [tracks, playlists, skipped] = result.value;
    await refreshAll();
    toast(`Imported ${tracks} tracks, ${playlists} playlists (${skipped} skipped)`, 'success');
  });

  const backup = guarded(async () => {
    const dest = await saveDialog({ title: 'Back up library', defaultPath: 'corvane-library.db' });
    if (!dest) return;
    await command('backup_database', { dest }, { success: `Backup saved to ${dest}` });
  });

  const savePattern = () =>
    void command(
      'set_organize_config',
      { pattern, autoOrganizeDownloads: config?.organize.auto_organize_downloads ?? false },
      { success: 'Pattern saved', refresh: true },
    );

  return (
    <Card title="Library">
      <div className="cv-actions">
        <button type="button" className="cv-btn cv-btn-ghost" onClick={onOrganize}>
          Organize files…
        </button>
        <button type="button" className="cv-btn cv-btn-ghost" onClick={importM3u}>
          Import M3U…
        </button>
        <button type="button" className="cv-btn cv-btn-ghost" onClick={importItunes}>
          Import iTunes XML…
        </button>
        <button type="button" className="cv-btn cv-btn-ghost" onClick={backup}>
          Back up library…
        </button>
      </div>
      <Row label="Organize pattern">
        <input
          className="cv-input cv-input-mono cv-grow"
          placeholder={DEFAULT_PATTERN}
          aria-label="Organize pattern"
          value={pattern}
          onChange={(e) => setPattern(e.target.value)}
        />
        <button type="button" className="cv-btn cv-btn-ghost cv-btn-small" onClick={savePattern}>
          Save pattern
        </button>
      </Row>
      <Hint>
        Rename and move files into an “Artist/Album/01 - Title” structure, with a preview before anything changes. Import
        playlists from M3U files or a whole iTunes/Music library XML.
      </Hint>
    </Card>
  );
}
