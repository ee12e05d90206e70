import { describe, expect, it } from 'vitest';
import type { Track } from '../../bridge/records';
import { makeTrack } from '../../test/fixtures';
import { bulkDoneText, clickCheckbox, displayOrder, formatText, nextSort, removeQuestion, type Selection } from './tableLogic';

const t = (id: number, title: string, extra: Partial<Track> = {}) => makeTrack({ id, title, artist: null, album: null, duration_ms: 0, format: 'FLAC', ...extra });

describe('track table selection', () => {
  const ids = [10, 20, 30, 40, 50];
  const none: Selection = { ids: [], anchor: null };
  type Click = [row: number, shift: boolean];
  it.each<{ name: string; clicks: Click[]; want: number[]; anchor: number }>([
    { name: 'a plain click toggles on', clicks: [[1, false]], want: [20], anchor: 1 },
    { name: 'a second plain click toggles off', clicks: [[1, false], [1, false]], want: [], anchor: 1 },
    { name: 'shift without an anchor only toggles', clicks: [[2, true]], want: [30], anchor: 2 },
    { name: 'shift downwards adds the span', clicks: [[1, false], [3, true]], want: [20, 30, 40], anchor: 3 },
    { name: 'shift upwards adds the rows between', clicks: [[4, false], [1, true]], want: [50, 20, 30, 40], anchor: 1 },
    { name: 'shift never removes', clicks: [[1, false], [2, false], [2, false], [0, false], [3, true]], want: [20, 10, 30, 40], anchor: 3 },
  ])('$name', ({ clicks, want, anchor }) => {
    let sel = none;
    for (const [row, shift] of clicks) sel = clickCheckbox(sel, ids, row, shift);
    expect(sel).toEqual({ ids: want, anchor });
  });

  it('keeps ids no longer shown', () => {
    const sel = clickCheckbox({ ids: [99], anchor: null }, ids, 0, false);
    expect(sel.ids).toEqual([99, 10]);
  });
});

describe('track table order', () => {
  const list = [
    t(1, 'beta', { artist: 'Zed', duration_ms: 300 }),
    t(2, 'Alpha', { artist: null, duration_ms: 100 }),
    t(3, 'alpha', { artist: 'amy', duration_ms: 200 }),
    t(4, 'Gamma', { artist: 'Bob', duration_ms: 100 }),
  ];
  it.each([
    { sort: null, want: [0, 1, 2, 3] },
    { sort: { key: 'title', ascending: true }, want: [1, 2, 0, 3] },
    { sort: { key: 'title', ascending: false }, want: [3, 0, 1, 2] },
    { sort: { key: 'artist', ascending: true }, want: [1, 2, 3, 0] },
    { sort: { key: 'duration', ascending: true }, want: [1, 3, 2, 0] },
    { sort: { key: 'duration', ascending: false }, want: [0, 2, 1, 3] },
  ] as const)('$sort', ({ sort, want }) => {
    expect(displayOrder(list, sort)).toEqual(want);
  });

  it('flips the active column and starts another ascending', () => {
    expect(nextSort({ key: 'title', ascending: true }, 'title')).toEqual({ key: 'title', ascending: false });
    expect(nextSort({ key: 'title', ascending: false }, 'album')).toEqual({ key: 'album', ascending: true });
  });
});

describe('track table texts and window', () => {
  it.each([
    [{}, 'FLAC'],
    [{ bit_depth: 24, sample_rate: 96000 }, 'FLAC 24 bit / 96 kHz'],
    [{ sample_rate: 44100 }, 'FLAC / 44.1 kHz'],
  ])('format %o', (extra, want) => expect(formatText(t(1, 'x', extra))).toBe(want));

  it.each([
    [1, 'rated 3/5', '1 track rated 3/5'],
    [3, 'removed from library', '3 tracks removed from library'],
  ])('bulk toast %i', (n, verb, want) => expect(bulkDoneText(n, verb)).toBe(want));

  it('asks before removing', () => {
    expect(removeQuestion(1)).toBe('Remove 1 track from the library? Files stay on disk.');
    expect(removeQuestion(3)).toBe('Remove 3 tracks from the library? Files stay on disk.');
  });
});
