import { describe, expect, it } from 'vitest';
import type { RepeatMode } from '../../bridge/records';
import { item, playerState } from '../../test/fixtures';
import { upNext } from './nowPlaying';

describe('up next', () => {
  // The queue holds T1, T2, T1, T3: the same id twice, so the place counts, not the id.
  const queue = [1, 2, 1, 3];
  it.each<{ name: string; index: number | null; shuffle: boolean; repeat: RepeatMode; want: number | null }>([
    { name: 'the next place', index: 2, shuffle: false, repeat: 'off', want: 3 },
    { name: 'the entry after a repeated id', index: 0, shuffle: false, repeat: 'off', want: 2 },
    { name: 'nothing after the last under repeat off', index: 3, shuffle: false, repeat: 'off', want: null },
    { name: 'the first after the last under repeat all', index: 3, shuffle: false, repeat: 'all', want: 1 },
    { name: 'the same entry under repeat one', index: 1, shuffle: false, repeat: 'one', want: 2 },
    { name: 'none known under shuffle, which draws when it steps', index: 0, shuffle: true, repeat: 'off', want: null },
    { name: 'none known under shuffle with repeat all', index: 3, shuffle: true, repeat: 'all', want: null },
    { name: 'the same entry under shuffle with repeat one', index: 1, shuffle: true, repeat: 'one', want: 2 },
    { name: 'nothing without a current entry', index: null, shuffle: false, repeat: 'all', want: null },
  ])('$name', ({ index, shuffle, repeat, want }) => {
    expect(upNext(playerState(queue, index, { shuffle, repeat }))?.id ?? null).toBe(want);
  });

  it.each([
    { name: 'the drawn place under shuffle', index: 0, next: 3, want: 3 },
    { name: 'nothing when the player says so', index: 3, next: null, want: null },
    { name: 'nothing for a place the queue does not hold', index: 0, next: 9, want: null },
  ])("the player's own next: $name", ({ index, next, want }) => {
    expect(upNext(playerState(queue, index, { shuffle: true, next_index: next }))?.id ?? null).toBe(want);
  });

  it('under shuffle a single entry is its own next', () => {
    expect(upNext(playerState([5], 0, { shuffle: true }))).toEqual(item(5));
  });

  it('nothing before the first snapshot', () => {
    expect(upNext(null)).toBeNull();
  });
});
