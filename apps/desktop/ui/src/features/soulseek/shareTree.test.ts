import { describe, expect, it } from 'vitest';
import type { ShareItem } from '../../bridge/records';
import { folderFiles, itemName, topItems, treeLines } from './shareTree';

const file = (filename: string, size?: number): ShareItem => (size === undefined ? { filename } : { filename, size });

describe('shares listing', () => {
  const reply: ShareItem = {
    files: [file('loose.mp3', 3)],
    directories: [
      { name: 'A', directories: [{ name: 'CD1', files: [file('01.flac', 10)] }], files: [file('cover.jpg')] },
      { name: 'Empty', directories: [], files: [] },
    ],
  };

  it('puts folders before files, at the top and inside', () => {
    expect(topItems(reply).map((item, i) => itemName(item, i))).toEqual(['A', 'Empty', 'loose.mp3']);
    expect(topItems(null)).toEqual([]);
    expect(topItems({ directories: 'x' as unknown as ShareItem[] })).toEqual([]);
  });

  it('names an item by filename, then name, then its place', () => {
    expect([itemName({ filename: 'f', name: 'n' }, 0), itemName({ name: 'n' }, 1), itemName({ size: 3 }, 2)]).toEqual(['f', 'n', 'item-2']);
  });

  it('shows children of open folders one level deeper', () => {
    const lines = treeLines(topItems(reply), new Set(['0', '0/0']));
    expect(lines.map((l) => [l.name, l.depth, l.folder])).toEqual([
      ['A', 0, true],
      ['CD1', 1, true],
      ['01.flac', 2, false],
      ['cover.jpg', 1, false],
      ['Empty', 0, true],
      ['loose.mp3', 0, false],
    ]);
  });

  it('collects a folder depth first, subfolders before files, unnamed files left out', () => {
    const folder: ShareItem = { directories: [{ files: [file('b/1.flac', 5), { size: 9 }] }], files: [file('top.flac')] };
    expect(folderFiles(folder)).toEqual([
      { filename: 'b/1.flac', size: 5 },
      { filename: 'top.flac', size: 0 },
    ]);
    expect(folderFiles({ directories: [], files: [] })).toEqual([]);
  });

  it.each([
    {
      what: 'a flat listing whose folders carry their full path',
      reply: { directories: [{ name: '@@share\\Music\\Album', files: [{ filename: '01.flac', size: 3 }] }] },
      path: '@@share\\Music\\Album\\01.flac',
    },
    {
      what: 'a nested listing of one name per folder',
      reply: { directories: [{ name: 'Music', directories: [{ name: 'Album', files: [{ filename: '01.flac', size: 3 }] }] }] },
      path: 'Music\\Album\\01.flac',
    },
    {
      what: 'files that carry their full path already',
      reply: { directories: [{ name: 'Album', files: [{ filename: 'Music/Album/01.flac', size: 3 }] }] },
      path: 'Music/Album/01.flac',
    },
  ])('asks for a file by the peer\'s full path: $what', ({ reply, path }) => {
    const top = topItems(reply as ShareItem)[0];
    expect(folderFiles(top, [top.name as string])).toEqual([{ filename: path, size: 3 }]);
    const allOpen = new Set(['0', '0/0', '0/0/0']);
    const file = treeLines(topItems(reply as ShareItem), allOpen).find((l) => !l.folder);
    expect(file?.remote).toBe(path);
  });
});
