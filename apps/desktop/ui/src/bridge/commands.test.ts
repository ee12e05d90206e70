import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { clearArtCache, readArt } from './art';
import { COMMANDS } from './commands';
import { installFakeBridge, type FakeBridge } from './fake';

describe('command table', () => {
  it('holds every command the page may call, once', () => {
    expect(COMMANDS).toHaveLength(171);
    expect(new Set(COMMANDS).size).toBe(171);
    expect(COMMANDS).not.toContain('read_art');
    expect(COMMANDS).not.toContain('smart_playlist_tracks');
    for (const unused of ['all_tracks', 'slsk_list_conversations', 'slsk_conversation_messages', 'downloads_clear_moved', 'search_delete', 'party_join'])
      expect(COMMANDS).toContain(unused);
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
