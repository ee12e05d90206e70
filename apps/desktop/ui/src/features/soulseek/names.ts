// What a peer's file path says about the file: its type, its title and artist, its album.
// Peers write paths with "\" or "/" between components.

const AUDIO = new Set(['mp3', 'flac', 'm4a', 'ogg', 'wav', 'aiff', 'aif', 'ape', 'wv', 'alac', 'opus', 'aac']);
const LOSSLESS = new Set(['flac', 'wav', 'aiff', 'aif', 'ape', 'wv', 'alac']);

/** The text after the last ".", lower-cased; empty without one. */
export function extensionOf(path: string): string {
  const segments = path.split('.');
  return segments.length > 1 ? segments[segments.length - 1].toLowerCase() : '';
}

export const isAudio = (path: string) => AUDIO.has(extensionOf(path));
export const isLossless = (path: string) => LOSSLESS.has(extensionOf(path));

/** The last component of a peer's path. */
export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1];
}

/** A peer's path cut after its last separator: the folders (separator kept) and the file name. */
export function splitPath(path: string): { folder: string; name: string } {
  const at = Math.max(path.lastIndexOf('\\'), path.lastIndexOf('/'));
  return { folder: path.slice(0, at + 1), name: path.slice(at + 1) };
}

const withoutExtension = (name: string) => name.replace(/\.[^.]+$/, '');

export interface TitleGuess {
  title: string;
  artist: string | null;
}

/** "Artist - Title.ext" read as such; any other name is the title alone. */
export function titleOf(path: string): TitleGuess {
  const stem = withoutExtension(fileNameOf(path));
  const segments = stem.split(' - ');
  if (segments.length >= 2 && segments[0].trim() !== '') return { artist: segments[0].trim(), title: segments.slice(1).join(' - ').trim() };
  return { title: stem, artist: null };
}

export interface AlbumGuess {
  album: string;
  artist: string | null;
}

/**
 * The album a file belongs to: its folder ("Artist - Album" or just "Album"), unless that
 * folder is blank or a share's marker folder ("@@…", "#…"); then "Artist - Album - Title" in
 * the file's own name. Null when neither says.
 */
export function albumOf(path: string): AlbumGuess | null {
  const parts = path.replace(/\\/g, '/').split('/');
  if (parts.length >= 2) {
    const folder = parts[parts.length - 2];
    const trimmed = folder.trim();
    if (trimmed !== '' && !trimmed.startsWith('@') && !trimmed.startsWith('#')) {
      const segments = folder.split(' - ');
      if (segments.length >= 2) return { artist: segments[0].trim(), album: segments.slice(1).join(' - ').trim() };
      return { artist: null, album: trimmed };
    }
  }
  const segments = withoutExtension(parts[parts.length - 1]).split(' - ');
  if (segments.length >= 3) return { artist: segments[0].trim(), album: segments[1].trim() };
  return null;
}
