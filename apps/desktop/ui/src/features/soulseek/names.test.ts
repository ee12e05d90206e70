import { describe, expect, it } from 'vitest';
import { albumOf, extensionOf, isLossless, splitPath, titleOf } from './names';

describe('name rules', () => {
  it.each([
    ['Music\\Artist\\01 Song.FLAC', 'flac'],
    ['a.b/c.mp3', 'mp3'],
    ['no extension', ''],
    ['trailing.', ''],
    ['dir.v2\\file', 'v2\\file'],
  ])('extension of %s is %j', (path, want) => expect(extensionOf(path)).toBe(want));

  it.each([
    ['@@share0\\Lanterns\\Tidal Glass\\01 Harbour.flac', { folder: '@@share0\\Lanterns\\Tidal Glass\\', name: '01 Harbour.flac' }],
    ['a/b\\c.mp3', { folder: 'a/b\\', name: 'c.mp3' }],
    ['mixed\\dir/c.mp3', { folder: 'mixed\\dir/', name: 'c.mp3' }],
    ['plain.mp3', { folder: '', name: 'plain.mp3' }],
    ['folder\\', { folder: 'folder\\', name: '' }],
  ])('split of %s', (path, want) => expect(splitPath(path)).toEqual(want));

  it.each([
    ['x\\Artist - Song.mp3', { artist: 'Artist', title: 'Song' }],
    ['x/ Artist  -  Song - Live .flac', { artist: 'Artist', title: 'Song - Live' }],
    ['x\\ - Song.mp3', { artist: null, title: ' - Song' }],
    ['x\\Just a title.ogg', { artist: null, title: 'Just a title' }],
    ['x\\Dots.in.name.m4a', { artist: null, title: 'Dots.in.name' }],
    ['x\\Name.', { artist: null, title: 'Name.' }],
  ])('title of %s', (path, want) => expect(titleOf(path)).toEqual(want));

  it.each([
    ['Music\\Some Artist - Some Album\\01.flac', { artist: 'Some Artist', album: 'Some Album' }],
    ['Music/Artist - Album - Deluxe/01.flac', { artist: 'Artist', album: 'Album - Deluxe' }],
    ['Music\\  Plain Album \\01.flac', { artist: null, album: 'Plain Album' }],
    // Marker folders and blank ones leave the file's own name to say.
    ['@@share\\Band - Record - Track.mp3', { artist: 'Band', album: 'Record' }],
    ['#misc\\Band - Track.mp3', null],
    ['Music\\ \\Band - Record - Track.mp3', { artist: 'Band', album: 'Record' }],
    ['Band - Record - Track.mp3', { artist: 'Band', album: 'Record' }],
    ['Track.mp3', null],
  ])('album of %s', (path, want) => expect(albumOf(path)).toEqual(want));

  it.each([
    ['a.AIF', true],
    ['a.wv', true],
    ['a.m4a', false],
    ['a.opus', false],
  ])('%s is lossless: %s', (path, want) => expect(isLossless(path)).toBe(want));
});
