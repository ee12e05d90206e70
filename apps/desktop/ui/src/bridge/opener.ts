import { invoke } from './native';

/** Opens a link with the system's default application. */
export async function openUrl(url: string): Promise<void> {
  await invoke('plugin:opener|open_url', { url });
}
