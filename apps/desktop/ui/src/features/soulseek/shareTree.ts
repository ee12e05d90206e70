// Reading a shares listing: a browsed peer's reply as it came, or the own shares from disk.
import type { DownloadRequest, ShareItem } from '../../bridge/records';

const list = (value: unknown): ShareItem[] => (Array.isArray(value) ? value.filter((v): v is ShareItem => typeof v === 'object' && v !== null) : []);

/** The top items of a reply: its folders, then its files. */
export function topItems(reply: ShareItem | null | undefined): ShareItem[] {
  if (!reply || typeof reply !== 'object') return [];
  return [...list(reply.directories), ...list(reply.files)];
}

export const isFolder = (item: ShareItem) => 'directories' in item || 'files' in item;

/** A folder's children: its folders, then its files. */
export const childrenOf = (item: ShareItem) => [...list(item.directories), ...list(item.files)];

const text = (v: unknown) => (typeof v === 'string' && v !== '' ? v : null);

const ownName = (item: ShareItem) => text(item.filename) ?? text(item.name);

export const itemName = (item: ShareItem, index: number) => ownName(item) ?? `item-${index}`;

// The folder names above an item that have a name of their own.
const within = (folders: readonly string[], item: ShareItem) => {
  const name = ownName(item);
  return name === null ? folders : [...folders, name];
};

export const itemSize = (item: ShareItem) => (typeof item.size === 'number' && item.size >= 0 ? item.size : 0);

/** One line of the shown tree: an item, how deep it sits, its path of indexes, and the
 * peer's path of the item (what a download asks for). */
export interface TreeLine {
  item: ShareItem;
  name: string;
  depth: number;
  path: string;
  folder: boolean;
  remote: string;
}

/** The peer's full path of an item: a name that holds no separator is a name inside its
 * folders, so the folders' names go in front, joined as the network writes paths. */
export function remotePath(folders: readonly string[], name: string): string {
  if (name.includes('\\') || name.includes('/') || folders.length === 0) return name;
  return [...folders, name].join('\\');
}

/** The tree as lines, opened folders showing their children one level deeper. */
export function treeLines(items: readonly ShareItem[], open: ReadonlySet<string>): TreeLine[] {
  const lines: TreeLine[] = [];
  const walk = (level: readonly ShareItem[], depth: number, parent: string, folders: readonly string[]) => {
    level.forEach((item, i) => {
      const path = parent === '' ? String(i) : `${parent}/${i}`;
      const folder = isFolder(item);
      const name = itemName(item, i);
      lines.push({ item, name, depth, path, folder, remote: remotePath(folders, name) });
      if (folder && open.has(path)) walk(childrenOf(item), depth + 1, path, within(folders, item));
    });
  };
  walk(items, 0, '', []);
  return lines;
}

export const FOLDER_LIMIT = 500;

/** Every named file below a folder, depth first, subfolders before files at each level, by
 * the peer's full path; `folders` are the names of the folder itself and those above it. */
export function folderFiles(folder: ShareItem, folders: readonly string[] = []): DownloadRequest[] {
  const out: DownloadRequest[] = [];
  const walk = (item: ShareItem, above: readonly string[]) => {
    for (const child of childrenOf(item)) {
      if (isFolder(child)) {
        walk(child, within(above, child));
        continue;
      }
      const name = ownName(child);
      if (name !== null) out.push({ filename: remotePath(above, name), size: itemSize(child) });
    }
  };
  walk(folder, folders);
  return out;
}
