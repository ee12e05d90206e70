import type { QueueItem, Track } from '../../bridge/records';

/** The download folder without trailing slashes; null when unknown or empty. */
export function trimFolder(dir: string | null | undefined): string | null {
  if (!dir) return null;
  const trimmed = dir.replace(/\/+$/, '');
  return trimmed || null;
}

/** True when the file lies inside the downloads folder (case-insensitive, as the folder may be typed differently). */
export function fromDownloads(folder: string | null, record: Track | undefined, entry: QueueItem): boolean {
  if (!folder) return false;
  const path = record?.path ?? entry.path;
  if (!path) return false;
  return path.toLowerCase().startsWith(`${folder.toLowerCase()}/`);
}

/** The entry after the first one sharing the current id (the queue's head when none does). */
export function upNext(queue: QueueItem[], current: QueueItem | null): QueueItem | null {
  if (!current || queue.length === 0) return null;
  const at = queue.findIndex((q) => q.id === current.id);
  const candidate = at < 0 ? queue[0] : queue[at + 1];
  return candidate && candidate.id !== current.id ? candidate : null;
}

/** "44.1" for 44100, "48" for 48000. */
export function kiloHertz(rate: number): string {
  return String(Math.round(rate / 100) / 10);
}

/** Badge text: format, bit depth and rate as far as they are known. */
export function formatBadge(track: Track): string {
  let text = track.format;
  if (track.bit_depth) text += ` ${track.bit_depth}-bit`;
  if (track.sample_rate) text += ` / ${kiloHertz(track.sample_rate)} kHz`;
  return text;
}

const REPEAT_CYCLE: Record<string, string> = { off: 'all', all: 'one', one: 'off' };

export function nextRepeat(mode: string): string {
  return REPEAT_CYCLE[mode] ?? 'off';
}

export function repeatTitle(mode: string): string {
  return mode === 'one' ? 'Repeat one' : mode === 'all' ? 'Repeat all' : 'Repeat off';
}
