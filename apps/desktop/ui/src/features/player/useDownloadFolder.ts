import { useEffect, useState } from 'react';
import { call } from '../../bridge/commands';
import { trimFolder } from './nowPlaying';

/** The downloads folder, read once on mount; a failed read leaves it unknown. */
export function useDownloadFolder(): string | null {
  const [folder, setFolder] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    call('get_config').then(
      (c) => live && setFolder(trimFolder(c?.download_dir)),
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return folder;
}
