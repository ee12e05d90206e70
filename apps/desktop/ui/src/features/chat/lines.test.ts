import { describe, expect, it } from 'vitest';
import type { PartyState } from '../../bridge/records.gen';
import type { RoomInfo } from '../../bridge/records';
import { currentEntry, directoryEntries, directoryTip, listeners, nowPlayingQuery, progressPercent, sortUsers } from './lines';

const room = (name: string, fields: Partial<RoomInfo> = {}): RoomInfo => ({ name, user_count: 3, is_private: false, isOwned: false, isModerated: false, ...fields });
const party = (fields: Partial<PartyState> = {}): PartyState => ({ id: 'p', host: 'hana', members: [], queue: [], index: null, position: 0, playing: false, is_host: false, ...fields });
const track = (title: string) => ({ title, artist: 'A', album: '', duration: 100, track_id: 1 });

describe('chat lines', () => {
  it.each([
    ['[now playing] Harbour Lights - The Lanterns', 'Harbour Lights - The Lanterns'],
    ['[NOW PLAYING]   Paper Moon - X  ', 'Paper Moon - X'],
    ['[now playing] ', null],
    ['[now playing]    ', null],
    ['[now playing]x', null],
    ['hello [now playing] a', null],
  ])('%j searches for %j', (text, query) => {
    expect(nowPlayingQuery(text)).toBe(query);
  });

  it.each([
    { users: ['zoe', 'Ann', 'me', 'bob'], own: 'me', sorted: ['me', 'Ann', 'bob', 'zoe'] },
    { users: ['zoe', 'Ann', 'bob'], own: null, sorted: ['Ann', 'bob', 'zoe'] },
    { users: ['zoe', 'Ann'], own: 'absent', sorted: ['Ann', 'zoe'] },
  ])('users $users with own name $own', ({ users, own, sorted }) => {
    expect(sortUsers(users, own)).toEqual(sorted);
  });

  it('offers the first 60 directory rooms that are not joined, in directory order', () => {
    const all = Array.from({ length: 100 }, (_, i) => room(`r${i}`));
    const joined = ['r0', 'r2', 'r4', 'r6', 'r8'];
    const offered = directoryEntries(all, joined).map((r) => r.name);
    expect(offered).toHaveLength(60);
    expect(offered.slice(0, 4)).toEqual(['r1', 'r3', 'r5', 'r7']);
    expect(offered.at(-1)).toBe('r64');
    expect([directoryTip(room('x', { user_count: 12 })), directoryTip(room('y', { is_private: true, user_count: 12 }))]).toEqual(['12 users', 'Private room']);
  });

  it('the party: current entry, listeners without the host twice, a bar that never overfills', () => {
    const queue = [track('a'), track('b')];
    expect([null, -1, 2, 0, 1].map((index) => currentEntry(party({ queue, index }))?.title ?? null)).toEqual([null, null, null, 'a', 'b']);
    expect(listeners(party({ members: ['kim', 'hana', 'lee'] }))).toEqual(['hana', 'kim', 'lee']);
    expect([progressPercent(50, 100), progressPercent(150, 100), progressPercent(5, 0), progressPercent(-3, 100)]).toEqual([50, 100, 0, 0]);
  });
});
