import { useState } from 'react';
import { call } from '../../bridge/commands';
import { useAnswer } from '../../components/useAnswer';
import { trimFolder } from './nowPlaying';

/** The downloads folder, read once on mount; a failed read leaves it unknown. */
export function useDownloadFolder(): string | null {
  const [folder, setFolder] = useState<string | null>(null);
  useAnswer('get_config', () => call('get_config'), (c) => setFolder(trimFolder(c.download_dir)));
  return folder;
}
