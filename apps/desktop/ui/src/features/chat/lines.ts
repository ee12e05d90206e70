// The chat view's plain helpers: what a line offers, how lists are ordered, the party's numbers.
import type { ChatMessage, PartyState, PartyTrack } from '../../bridge/records.gen';
import type { RoomInfo } from '../../bridge/records';

const NOW_PLAYING_TAG = '[now playing] ';

/** What a now-playing line names, as a Soulseek query; null for any other line. */
export function nowPlayingQuery(text: string): string | null {
  if (text.slice(0, NOW_PLAYING_TAG.length).toLowerCase() !== NOW_PLAYING_TAG) return null;
  const rest = text.slice(NOW_PLAYING_TAG.length).trim();
  return rest === '' ? null : rest;
}

/** Room users with the own name first and the rest in locale order. */
export function sortUsers(users: readonly string[], own: string | null): string[] {
  const rest = users.filter((u) => !own || u !== own).sort((a, b) => a.localeCompare(b));
  return own && users.includes(own) ? [own, ...rest] : rest;
}

export const DIRECTORY_SHOWN = 60;

/** The directory entries offered for joining: not joined yet, in directory order, at most 60. */
export function directoryEntries(available: readonly RoomInfo[], joined: readonly string[]): RoomInfo[] {
  const taken = new Set(joined);
  const out: RoomInfo[] = [];
  for (const room of available) {
    if (out.length === DIRECTORY_SHOWN) break;
    if (!taken.has(room.name)) out.push(room);
  }
  return out;
}

export const directoryTip = (room: RoomInfo) => (room.is_private ? 'Private room' : `${room.user_count} users`);

const keys = new WeakMap<ChatMessage, string>();
let unstored = 0;

/** A stable key per line: its row id, or one of its own for lines that were not stored. */
export function lineKey(message: ChatMessage): string {
  if (message.id !== 0) return `i${message.id}`;
  let key = keys.get(message);
  if (!key) keys.set(message, (key = `n${++unstored}`));
  return key;
}

/** The entry the party is at, when its index points into the queue. */
export function currentEntry(party: PartyState): PartyTrack | null {
  const i = party.index;
  return i !== null && i >= 0 && i < party.queue.length ? party.queue[i] : null;
}

/** The host first, then every other member once, in their order. */
export function listeners(party: PartyState): string[] {
  const seen = new Set([party.host]);
  const out = [party.host];
  for (const m of party.members) {
    if (seen.has(m)) continue;
    seen.add(m);
    out.push(m);
  }
  return out;
}

/** How much of the bar is filled, in per cent. */
export function progressPercent(position: number, duration: number): number {
  if (!(duration > 0) || !(position > 0)) return 0;
  return Math.min(100, (position / duration) * 100);
}
