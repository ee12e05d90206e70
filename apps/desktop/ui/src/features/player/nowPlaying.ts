import type { QueueItem, Track } from '../../bridge/records';
import type { PlayerSnapshot } from '../../stores/player';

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

/**
 * The entry the player steps to when the current one ends: the place the player says it steps
 * to (under shuffle it draws that place ahead), else by the queue's own rules: the next place,
 * the first again under repeat all, the same under repeat one; under shuffle without the
 * player's word none is known unless a single entry remains.
 */
export function upNext(snapshot: PlayerSnapshot | null): QueueItem | null {
  const index = snapshot?.index;
  if (!snapshot || index == null || index < 0 || index >= snapshot.queue.length) return null;
  const { queue, repeat, next_index: told } = snapshot;
  if (told !== undefined) return told == null ? null : (queue[told] ?? null);
  if (repeat === 'one') return queue[index];
  if (snapshot.shuffle) return queue.length === 1 ? queue[0] : null;
  if (index + 1 < queue.length) return queue[index + 1];
  return repeat === 'all' ? queue[0] : null;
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
