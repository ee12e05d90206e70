import { describe, expect, it } from 'vitest';
import type { TransferRow, TransferState } from '../../bridge/records.gen';
import type { InboxAlbum, Track } from '../../bridge/records';
import { makeTrack } from '../../test/fixtures';
import { stateLabel } from '../../components/transfers';
import { albumCards, groupProgress, groupState, groupTransfers, shownTracks, speedText, } from './inbox';

const NOW = 2_000_000_000;
const WEEK = 168 * 3600;

const track = (id: number, fields: Partial<Track> = {}) =>
  makeTrack({ id, path: `/dl/${id}.flac`, title: `T${id}`, artist: 'Band', album: 'A', album_artist: null, format: 'FLAC', date_added: NOW, ...fields });
const album = (artist: string | null, title: string): InboxAlbum => ({ art_path: null, artist, newest: 0, title, total_size: 0, track_count: 0 });
const row = (id: number, filename: string, fields: Partial<TransferRow> = {}): TransferRow => ({
  id,
  username: 'u',
  filename,
  size_bytes: 100,
  bytes_transferred: 0,
  speed_bps: 0,
  state: 'queued',
  error: null,
  local_path: null,
  created_at: 0,
  finished_at: null,
  ...fields,
});

describe('inbox derivations', () => {
  it.each([
    { filter: 'all', want: [1, 2, 3, 4] },
    { filter: 'week', want: [1, 2, 4] },
    { filter: 'lossless', want: [1, 3, 4] },
  ] as const)('filter $filter', ({ filter, want }) => {
    const tracks = [
      track(1),
      track(2, { format: 'MP3' }),
      track(3, { format: 'aiff', date_added: NOW - WEEK - 1 }),
      track(4, { format: 'Ape', date_added: NOW - WEEK }),
    ];
    expect(shownTracks(tracks, filter, NOW).map((t) => t.id)).toEqual(want);
  });

  it('matches album members by title (Untitled when absent) and album artist, else artist, else null', () => {
    const tracks = [
      track(1),
      track(2, { album_artist: '' }),
      track(3, { album: null, artist: null }),
      track(4, { album_artist: 'VA', artist: 'Band' }),
    ];
    const cards = albumCards([album('Band', 'A'), album('', 'A'), album(null, 'Untitled'), album('VA', 'A'), album('Gone', 'X')], tracks);
    expect(cards.map((c) => [c.album.artist, c.members.map((t) => t.id)])).toEqual([
      ['Band', [1]],
      ['', [2]],
      [null, [3]],
      ['VA', [4]],
    ]);
  });

  it('groups transfers by folder and user; odd folders and groups of one stay single', () => {
    const rows = [
      row(1, 'music\\Album\\01.flac'),
      row(2, 'solo.flac'),
      row(3, 'music/@@share/x.flac'),
      row(4, 'music/Album/02.flac'),
      row(5, 'music/Album/03.flac', { username: 'other' }),
      row(6, 'music/ #tag/y.flac'),
      row(7, 'music/  /z.flac'),
    ];
    const { groups, singles } = groupTransfers(rows);
    expect(groups.map((g) => [g.folder, g.username, g.members.map((r) => r.id)])).toEqual([['Album', 'u', [1, 4]]]);
    expect(singles.map((r) => r.id)).toEqual([2, 3, 5, 6, 7]);
  });

  it('group progress, state and single speed', () => {
    const a = row(1, 'a', { size_bytes: 300, bytes_transferred: 100, state: 'paused' });
    const b = row(2, 'b', { size_bytes: 100, bytes_transferred: 100, state: 'queued' });
    expect(groupProgress([a, b])).toBe(50);
    expect(groupProgress([row(3, 'c', { size_bytes: 0 })])).toBe(0);
    expect(groupState([a, b])).toBe('queued');
    expect(groupState([a, { ...b, state: 'downloading' }])).toBe('downloading');
    expect(groupState([a])).toBe('paused');
    expect(speedText(a)).toBe('—');
    expect(speedText({ ...a, state: 'downloading', speed_bps: 1024, size_bytes: 1024 * 61 + 1, bytes_transferred: 0 })).toBe('1.0 KB/s ~1:02');
    expect(speedText({ ...a, state: 'downloading', speed_bps: 0 })).toBe('0 B/s');
    expect(speedText({ ...a, state: 'downloading', speed_bps: 2048, bytes_transferred: 300 })).toBe('2.0 KB/s');
  });

  it.each<[TransferState, string]>([
    ['completed', 'Done'],
    ['downloading', 'Downloading'],
    ['paused', 'Paused'],
    ['failed', 'Failed'],
  ])('state %s reads %s', (state, label) => expect(stateLabel(state)).toBe(label));
});
