import { afterEach, beforeEach, describe, expect, expectTypeOf, it } from 'vitest';
import nativeTable from '../../../src/app/command_table.cpp?raw';
import { clearArtCache, readArt } from './art';
import { call, type CommandResult } from './commands';
import source from './commands.ts?raw';
import { installFakeBridge, type FakeBridge } from './fake';
import type { AppConfig, CommandResults } from './records.gen';
import type { FolderNode, Track } from './records';

interface Arg {
  key: string;
  type: string;
  optional: boolean;
}

// The native table's argument types as the page writes them; records are checked by shape only.
const NATIVE_TYPES: Record<string, string> = {
  Int: 'number',
  Index: 'number',
  U16: 'number',
  U32: 'number',
  U64: 'number',
  Number: 'number',
  F32: 'number',
  IntList: 'number[]',
  F32List: 'number[]',
  Text: 'string',
  TextList: 'string[]',
  Bool: 'boolean',
};

/** Name and arguments of every entry of the native command table, in its order. */
function nativeCommands(): Map<string, Arg[]> {
  const out = new Map<string, Arg[]>();
  for (const [, name, args] of nativeTable.matchAll(/\{"(\w+)", (?:Sync|Async|Inline), \{(.*?)\},\s*[\w:]+\}/gs)) {
    const list = [...args.matchAll(/(req|opt|record_list|record)\("(\w+)"(?:, (\w+))?/g)].map(([, kind, key, type]) => ({
      key,
      type: kind === 'record' ? 'record' : kind === 'record_list' ? 'record[]' : NATIVE_TYPES[type],
      optional: kind === 'opt',
    }));
    out.set(name, list);
  }
  return out;
}

/** Name and arguments of every entry of the page's map; a line that does not read as one fails. */
function pageCommands(): Map<string, Arg[]> {
  const block = source.slice(source.indexOf('export interface Commands {'));
  const lines = block.slice(block.indexOf('\n') + 1, block.indexOf('\n}')).split('\n');
  const out = new Map<string, Arg[]>();
  for (const line of lines) {
    if (line.trim().startsWith('//')) continue;
    const entry = /^ {2}(\w+): \{ args: (?:NoArgs|\{ (.*) \}); result: .+ \};$/.exec(line);
    expect(entry, line).not.toBeNull();
    const [, name, body] = entry as RegExpExecArray;
    const args = (body ?? '').split('; ').filter((a) => a !== '');
    out.set(
      name,
      args.map((arg) => {
        const [, key, optional, type] = /^(\w+)(\?)?: (.+)$/.exec(arg) as RegExpExecArray;
        return { key, optional: optional === '?', type: optional ? type.replace(/ \| null$/, '') : type };
      }),
    );
  }
  return out;
}

const shape = (arg: Arg) => {
  if (arg.type === 'record' || arg.type === 'record[]') return arg;
  // A record is any named type; a list of records any named type's array.
  if (/^[A-Z]\w*$/.test(arg.type)) return { ...arg, type: 'record' };
  if (/^[A-Z]\w*\[\]$/.test(arg.type)) return { ...arg, type: 'record[]' };
  return arg;
};

describe('command table', () => {
  const page = pageCommands();

  it('holds every command the page may call, once', () => {
    const names = [...page.keys()];
    expect(names).toHaveLength(171);
    expect(source.match(/^ {2}\w+: \{ args:/gm)).toHaveLength(171);
    expect(names).not.toContain('read_art');
    expect(names).not.toContain('smart_playlist_tracks');
    for (const unused of ['all_tracks', 'slsk_list_conversations', 'slsk_conversation_messages', 'downloads_clear_moved', 'search_delete', 'party_join'])
      expect(names).toContain(unused);
  });

  it('matches the native table: names in order, argument keys, types and optional ones', () => {
    const native = nativeCommands();
    native.delete('read_art');
    native.delete('smart_playlist_tracks');
    expect([...page.keys()]).toEqual([...native.keys()]);
    for (const [name, args] of native) expect({ name, args: page.get(name)?.map(shape) }).toEqual({ name, args });
  });

  it('types each call from the map', () => {
    // Never run: the compiler checks the answers' types and that each marked line stays an error.
    const checks = () => {
      expectTypeOf(call('album_tracks', { albumId: 3 })).resolves.toEqualTypeOf<Track[]>();
      expectTypeOf(call('get_config')).resolves.toEqualTypeOf<AppConfig>();
      expectTypeOf(call('folder_children')).resolves.toEqualTypeOf<FolderNode[]>();
      expectTypeOf(call('folder_children', { parent: null })).resolves.toEqualTypeOf<FolderNode[]>();
      // The answers the native record lists give are the map's.
      expectTypeOf<{ [C in keyof CommandResults]: CommandResult<C> }>().toEqualTypeOf<CommandResults>();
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
