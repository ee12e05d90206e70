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

export const itemName = (item: ShareItem, index: number) => text(item.filename) ?? text(item.name) ?? `item-${index}`;

export const itemSize = (item: ShareItem) => (typeof item.size === 'number' && item.size >= 0 ? item.size : 0);

/** One line of the shown tree: an item, how deep it sits, and its path of indexes. */
export interface TreeLine {
  item: ShareItem;
  name: string;
  depth: number;
  path: string;
  folder: boolean;
}

/** The tree as lines, opened folders showing their children one level deeper. */
export function treeLines(items: readonly ShareItem[], open: ReadonlySet<string>): TreeLine[] {
  const lines: TreeLine[] = [];
  const walk = (level: readonly ShareItem[], depth: number, parent: string) => {
    level.forEach((item, i) => {
      const path = parent === '' ? String(i) : `${parent}/${i}`;
      const folder = isFolder(item);
      lines.push({ item, name: itemName(item, i), depth, path, folder });
      if (folder && open.has(path)) walk(childrenOf(item), depth + 1, path);
    });
  };
  walk(items, 0, '');
  return lines;
}

export const FOLDER_LIMIT = 500;

/** Every named file below a folder, depth first, subfolders before files at each level. */
export function folderFiles(folder: ShareItem): DownloadRequest[] {
  const out: DownloadRequest[] = [];
  const walk = (item: ShareItem) => {
    for (const child of childrenOf(item)) {
      if (isFolder(child)) {
        walk(child);
        continue;
      }
      const name = text(child.filename) ?? text(child.name);
      if (name !== null) out.push({ filename: name, size: itemSize(child) });
    }
  };
  walk(folder);
  return out;
}
