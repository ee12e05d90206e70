import { describe, expect, it } from 'vitest';
import type { SearchResult } from '../../bridge/records.gen';
import {
  appendNew,
  countLine,
  flattenResults,
  fullAlbums,
  nextSort,
  passesFilter,
  qualityLine,
  releaseGroups,
  shownRows,
  type FormatFilter,
  type ResultRow,
} from './results';

const row = (username: string, filename: string, fields: Partial<ResultRow> = {}): ResultRow => ({
  key: `${username}|${filename}`,
  username,
  upload_speed: 0,
  has_free_slot: true,
  filename,
  size: 1000,
  bitrate: null,
  length: null,
  ...fields,
});
const files = (rows: ResultRow[]) => rows.map((r) => r.filename);

describe('search results', () => {
  it('flattens every file of every peer with the peer beside it', () => {
    const answer: SearchResult[] = [
      { username: 'u', upload_speed: 512, has_free_slot: false, files: [{ filename: 'a.mp3', size: 3, bitrate: 320, length: 61 }] },
      { username: 'v', upload_speed: 1, has_free_slot: true, files: [{ filename: 'b.flac', size: 4, bitrate: null, length: null }] },
    ];
    expect(flattenResults(answer)).toEqual([
      row('u', 'a.mp3', { upload_speed: 512, has_free_slot: false, size: 3, bitrate: 320, length: 61 }),
      row('v', 'b.flac', { upload_speed: 1, size: 4 }),
    ]);
  });

  it('lists a repeated user and file once, and "load more" adds only new keys', () => {
    const first = appendNew([], [row('u', 'a'), row('u', 'a'), row('v', 'a')]);
    expect(first.map((r) => r.key)).toEqual(['u|a', 'v|a']);
    expect(appendNew(first, [row('v', 'a'), row('w', 'b'), row('u', 'a')]).map((r) => r.key)).toEqual(['u|a', 'v|a', 'w|b']);
  });

  it.each<[FormatFilter, string, number | null, boolean]>([
    ['any', 'x.txt', null, true],
    ['flac', 'x.FLAC', null, true],
    ['flac', 'x.flac.mp3', null, false],
    ['mp3', 'x.mp3', null, true],
    ['m4a', 'x.m4a', null, true],
    ['ogg', 'x.opus', null, false],
    ['lossless', 'x.AIF', null, true],
    ['lossless', 'x.m4a', null, false],
    ['hq', 'x.mp3', 320, true],
    ['hq', 'x.mp3', 256, false],
    ['hq', 'x.flac', null, false],
  ])('filter %s on %s (%s kbps): %s', (filter, filename, bitrate, want) => expect(passesFilter(row('u', filename, { bitrate }), filter)).toBe(want));

  it.each([
    { key: 'file', ascending: true, want: ['a.mp3', 'B.mp3', 'c.mp3'] },
    { key: 'bitrate', ascending: true, want: ['B.mp3', 'c.mp3', 'a.mp3'] },
    { key: 'bitrate', ascending: false, want: ['a.mp3', 'c.mp3', 'B.mp3'] },
    { key: 'length', ascending: true, want: ['c.mp3', 'a.mp3', 'B.mp3'] },
    { key: 'size', ascending: false, want: ['c.mp3', 'B.mp3', 'a.mp3'] },
    { key: 'user', ascending: true, want: ['B.mp3', 'c.mp3', 'a.mp3'] },
    { key: 'speed', ascending: true, want: ['B.mp3', 'a.mp3', 'c.mp3'] },
  ] as const)('sorts by $key, ascending $ascending', ({ key, ascending, want }) => {
    const rows = [
      row('zed', 'c.mp3', { bitrate: 128, size: 30, length: null, upload_speed: 9 }),
      row('Amy', 'B.mp3', { bitrate: null, size: 20, length: 200, upload_speed: 1 }),
      row('zoe', 'a.mp3', { bitrate: 320, size: 10, length: 100, upload_speed: 5 }),
    ];
    expect(files(shownRows(rows, 'any', { key, ascending }))).toEqual(want);
  });

  it('flips the active column and starts another ascending', () => {
    expect(nextSort({ key: 'file', ascending: true }, 'file')).toEqual({ key: 'file', ascending: false });
    expect(nextSort({ key: 'file', ascending: false }, 'size')).toEqual({ key: 'size', ascending: true });
  });

  it('groups releases by title and artist, letter case aside, best by bitrate then size', () => {
    const groups = releaseGroups([
      row('u', 'x\\Artist - Song.mp3', { bitrate: 192, size: 5 }),
      row('v', 'y\\artist - song.flac', { bitrate: 1411, size: 30 }),
      row('w', 'z\\Other.mp3', { bitrate: 1411, size: 99 }),
      row('q', 'q\\Artist - Song.ogg', { bitrate: 1411, size: 31 }),
    ]);
    expect(groups.map((g) => [g.title, g.artist, g.rows.length, g.best.username, g.totalSize])).toEqual([
      // Equal best bitrates: the larger total first.
      ['Other', null, 1, 'w', 99],
      ['Song', 'Artist', 3, 'q', 66],
    ]);
  });

  it('finds full albums: two different audio files of one folder from one user', () => {
    const albums = fullAlbums([
      row('u', 'M\\Some Artist - Some Album\\02 B.flac', { bitrate: 900 }),
      row('u', 'M\\Some Artist - Some Album\\01 A.flac', { bitrate: 1000 }),
      row('u', 'M\\Some Artist - Some Album\\cover.jpg'),
      row('v', 'M\\Some Artist - Some Album\\01 A.flac'),
      row('w', 'M\\Lone\\only.mp3'),
      row('x', '@@x\\Band - Disc - 1.mp3'),
      row('x', '@@x\\Band - Disc - 2.mp3'),
      row('y', 'A\\Same\\track.mp3'),
      row('y', 'B\\Same\\TRACK.mp3'),
    ]);
    expect(albums.map((a) => [a.title, a.artist, a.username, files(a.files), a.best.bitrate])).toEqual([
      ['Some Album', 'Some Artist', 'u', ['M\\Some Artist - Some Album\\01 A.flac', 'M\\Some Artist - Some Album\\02 B.flac'], 1000],
      ['Disc', 'Band', 'x', ['@@x\\Band - Disc - 1.mp3', '@@x\\Band - Disc - 2.mp3'], null],
    ]);
  });

  it.each([
    { view: 'list', filter: 'any', shown: 1, total: 1, albums: 0, want: '1 result' },
    { view: 'releases', filter: 'flac', shown: 2, total: 1200, albums: 0, want: '2 results (1,200 total)' },
    { view: 'list', filter: 'flac', shown: 5, total: 5, albums: 0, want: '5 results' },
    { view: 'albums', filter: 'any', shown: 9, total: 9, albums: 1, want: '1 full album' },
    { view: 'albums', filter: 'mp3', shown: 9, total: 20, albums: 3, want: '3 full albums (filtered)' },
  ] as const)('count line $want', ({ view, filter, shown, total, albums, want }) => expect(countLine(view, filter, shown, total, albums)).toBe(want));

  it.each([
    [3, 'file', 320, 24.5 * 1024 * 1024, '3 files · best 320 kbps · 24.5 MB'],
    [12, 'track', 1411, 402 * 1024 * 1024, '12 tracks · best 1411 kbps · 402 MB'],
    [1, 'file', null, 10, '1 file · best ? · 10.0 B'],
  ])('quality line %#', (n, noun, bitrate, bytes, want) => expect(qualityLine(n, noun, row('u', 'f', { bitrate }), bytes)).toBe(want));
});
