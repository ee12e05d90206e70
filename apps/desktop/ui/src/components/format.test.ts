import { describe, expect, it } from 'vitest';
import {
  formatCount,
  formatDb,
  formatDuration,
  formatDurationMs,
  formatGrouped,
  formatKbps,
  formatRelative,
  formatSize,
  formatTotalTime,
} from './format';
import { shortNames } from './shortNames';

describe('display formats', () => {
  it('groups digits as en-US does', () => {
    const values = [0, 7, 999, 1000, 12345, 100000, 1234567, 9007199254740991, -1, -1234, -100000, 1.5, 1234.5678, NaN, Infinity];
    const intl = new Intl.NumberFormat('en-US');
    expect(values.map(formatGrouped)).toEqual(values.map((n) => intl.format(n)));
  });

  it.each([
    [formatDuration(65), '1:05'],
    [formatDuration(3725), '1:02:05'],
    [formatDuration(59.6), '1:00'],
    [formatDuration(-4), '0:00'],
    [formatDuration(3600), '1:00:00'],
    [formatDurationMs(240000), '4:00'],
    [formatTotalTime(5400000), '1 hr 30 min'],
    [formatTotalTime(7200000), '2 hr'],
    [formatTotalTime(0), '0 min'],
    [formatTotalTime(29999), '0 min'],
    [formatTotalTime(59 * 60000), '59 min'],
    [formatCount(1, 'track'), '1 track'],
    [formatCount(0, 'track'), '0 tracks'],
    [formatCount(1234, 'track'), '1,234 tracks'],
    [formatCount(2, 'user'), '2 users'],
    [formatSize(0), '0 B'],
    [formatSize(-5), '0 B'],
    [formatSize(5), '5.0 B'],
    [formatSize(500), '500 B'],
    [formatSize(1023), '1023 B'],
    [formatSize(1024), '1.0 KB'],
    [formatSize(1536), '1.5 KB'],
    [formatSize(157286400), '150 MB'],
    [formatSize(1024 ** 6), `${1024 ** 2} TB`],
    [formatDb(1.5), '+1.5 dB'],
    [formatDb(0), '0 dB'],
    [formatDb(-3), '-3 dB'],
    [formatKbps(990), '990 KiB/s'],
    [formatKbps(1000), '1000 KiB/s'],
    [formatKbps(1024), '1 MiB/s'],
    [formatKbps(1331), '1.3 MiB/s'],
    [formatKbps(10000), '9.8 MiB/s'],
  ])('%s is %s', (got, want) => expect(got).toBe(want));

  it.each([
    [null, 'never'],
    [0, 'never'],
    [1_000_000 - 30, 'just now'],
    [1_000_000 - 125, '2m ago'],
    [1_000_000 - 7200, '2h ago'],
    [1_000_000 - 3 * 86400 - 5, '3d ago'],
    [1_000_000 + 50, 'just now'],
  ])('relative time of %s', (secs, want) => expect(formatRelative(secs, 1_000_000_000)).toBe(want));
});

describe('short names', () => {
  it.each([
    { name: 'unique base names', files: ['a/b/one.flac', 'c\\two.flac'], want: ['one.flac', 'two.flac'] },
    {
      name: 'same base name, different album folder',
      files: ['Music\\A\\Album1\\01.flac', 'Music\\A\\Album2\\01.flac', 'x/solo.mp3'],
      want: ['01.flac · Album1', '01.flac · Album2', 'solo.mp3'],
    },
    {
      name: 'differ only further up',
      files: ['u1/Rock/CD1/01.flac', 'u2/Jazz/CD1/01.flac'],
      want: ['01.flac · Rock', '01.flac · Jazz'],
    },
    { name: 'identical paths keep the base name', files: ['a/x.flac', 'a/x.flac'], want: ['x.flac', 'x.flac'] },
    { name: 'shortest limits the search', files: ['x.flac', 'deep/x.flac'], want: ['x.flac', 'x.flac'] },
  ])('$name', ({ files, want }) => expect(shortNames(files.map((filename) => ({ filename })))).toEqual(want));
});
