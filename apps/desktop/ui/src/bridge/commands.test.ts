import { afterEach, beforeEach, describe, expect, expectTypeOf, it } from 'vitest';
import { clearArtCache, readArt } from './art';
import { call } from './commands';
import { installFakeBridge, type FakeBridge } from './fake';
import type { AppConfig } from './records.gen';
import type { FolderNode, Track } from './records';

describe('command map', () => {
  it('types each call from the map', () => {
    // Never run: the compiler checks the answers' types and that each marked line stays an error.
    const checks = () => {
      expectTypeOf(call('album_tracks', { albumId: 3 })).resolves.toEqualTypeOf<Track[]>();
      expectTypeOf(call('get_config')).resolves.toEqualTypeOf<AppConfig>();
      expectTypeOf(call('folder_children')).resolves.toEqualTypeOf<FolderNode[]>();
      expectTypeOf(call('folder_children', { parent: null })).resolves.toEqualTypeOf<FolderNode[]>();
      // @ts-expect-error a key the command does not take
      void call('album_tracks', { album: 3 });
      // @ts-expect-error text where a number belongs
      void call('album_tracks', { albumId: '3' });
      // @ts-expect-error a required argument left out
      void call('album_tracks');
      // @ts-expect-error arguments for a command that takes none
      void call('get_config', { path: '/x' });
      // @ts-expect-error a name outside the map
      void call('album_track', { albumId: 3 });
      // The cover-image cache calls `read_art` itself; `smart_playlist_tracks` is never called.
      // @ts-expect-error left off the map
      void call('read_art', { path: '/art/a.jpg' });
      // @ts-expect-error left off the map
      void call('smart_playlist_tracks', { playlistId: 1 });
      // In the map though no view calls them yet.
      void call('all_tracks');
      void call('slsk_list_conversations');
      void call('slsk_conversation_messages', { username: 'peer' });
      void call('downloads_clear_moved');
      void call('search_delete', { id: 1 });
      void call('party_join', { room: 'room' });
    };
    expect(checks).toBeTypeOf('function');
  });
});

describe('cover-image cache', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    clearArtCache();
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('asks once per path, caches null answers, and never asks for an absent path', async () => {
    bridge.answer('read_art', ({ path }) => (path === '/art/a.jpg' ? 'data:image/jpeg;base64,AA' : null));
    expect(await readArt('/art/a.jpg')).toBe('data:image/jpeg;base64,AA');
    expect(await readArt('/art/a.jpg')).toBe('data:image/jpeg;base64,AA');
    expect(await readArt('/art/none.jpg')).toBeNull();
    expect(await readArt('/art/none.jpg')).toBeNull();
    expect(await readArt(null)).toBeNull();
    expect(await readArt('')).toBeNull();
    expect(bridge.argsOf('read_art')).toEqual([{ path: '/art/a.jpg' }, { path: '/art/none.jpg' }]);
  });

  it('does not cache a failed call', async () => {
    bridge.fail('read_art', 'reading artwork');
    await expect(readArt('/art/b.jpg')).rejects.toBe('reading artwork');
    bridge.answer('read_art', 'data:image/png;base64,BB');
    expect(await readArt('/art/b.jpg')).toBe('data:image/png;base64,BB');
    expect(bridge.argsOf('read_art')).toHaveLength(2);
  });
});
