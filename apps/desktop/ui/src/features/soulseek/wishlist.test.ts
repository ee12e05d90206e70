import { describe, expect, it } from 'vitest';
import type { WishlistItem } from '../../bridge/records';
import { canSubmit, checkedLines, criteriaChips, entryOf, fieldsOf, watchLine } from './wishlist';

const MB = 1048576;
const item = (fields: Partial<WishlistItem> = {}): WishlistItem => ({
  id: 1,
  title: 'Album',
  artist: null,
  min_bitrate: null,
  lossless_only: false,
  min_size: null,
  max_size: null,
  enabled: true,
  last_checked: null,
  last_hit: null,
  created_at: 0,
  ...fields,
});

describe('wishlist', () => {
  it.each([
    [{}, ['best available']],
    [{ min_size: 209715200 }, ['≥ 200 MB']],
    [{ lossless_only: true, min_bitrate: 320, min_size: 1.6 * MB, max_size: 700 * MB }, ['lossless only', '≥ 320 kbps', '≥ 2 MB', '≤ 700 MB']],
    [{ min_bitrate: 0, max_size: 0 }, ['best available']],
  ])('chips of %j', (fields, want) => expect(criteriaChips(item(fields))).toEqual(want));

  it('says when an entry was checked and hit', () => {
    const now = 1_000_000 * 1000;
    expect(checkedLines(item(), now)).toEqual(['checked never']);
    expect(checkedLines(item({ last_checked: 1_000_000 - 120, last_hit: 1_000_000 - 7200 }), now)).toEqual(['checked 2m ago', '✓ hit 2h ago']);
  });

  it.each([
    [[], '0 active watches'],
    [[true], '1 active watch'],
    [[true, true, true, false], '3 active watches · 1 paused'],
    [[false], '0 active watches · 1 paused'],
  ])('toolbar for %j', (enabled, want) => expect(watchLine(enabled.map((e, i) => item({ id: i, enabled: e })))).toBe(want));

  it('fills the fields from an entry, empty where unset or 0', () => {
    expect(fieldsOf(item({ artist: 'Band', min_bitrate: 0, min_size: 200 * MB, max_size: null, lossless_only: true }))).toEqual({
      title: 'Album',
      artist: 'Band',
      minBitrate: '',
      minSize: '200',
      maxSize: '',
      losslessOnly: true,
    });
    expect(fieldsOf(null, { title: 'Song', artist: null })).toMatchObject({ title: 'Song', artist: '' });
  });

  it('sends trimmed texts, null for empty inputs and sizes in bytes', () => {
    expect(entryOf({ title: '  Album ', artist: '  ', minBitrate: '256', minSize: '', maxSize: '1.5', losslessOnly: false })).toEqual({
      title: 'Album',
      artist: null,
      minBitrate: 256,
      losslessOnly: false,
      minSize: null,
      maxSize: 1.5 * MB,
    });
  });

  it.each([
    ['a', false],
    [' a ', false],
    ['ab', true],
  ])('title %j can be submitted: %s', (title, want) => expect(canSubmit({ ...fieldsOf(null), title })).toBe(want));
});
