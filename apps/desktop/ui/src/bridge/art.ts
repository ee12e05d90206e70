import { invoke } from './native';

// Artwork path -> data URL, or null when the native side has no image.
// Never evicted; a failed call is not stored so a later view may try again.
const cache = new Map<string, string | null>();

export function cachedArt(path: string | null | undefined): string | null | undefined {
  return path ? cache.get(path) : null;
}

export async function readArt(path: string | null | undefined): Promise<string | null> {
  if (!path) return null;
  if (cache.has(path)) return cache.get(path) ?? null;
  const answer = await invoke<string | null>('read_art', { path });
  const image = typeof answer === 'string' ? answer : null;
  cache.set(path, image);
  return image;
}

/** For tests: start from an empty cache. */
export function clearArtCache(): void {
  cache.clear();
}
