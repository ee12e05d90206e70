import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { FolderNode, Track } from '../../bridge/records';
import { answerStartup, config, flush } from '../../test/fixtures';
import { answerPlay, deferred, showRoute, track } from './harness';

const node = (path: string, track_count: number, has_children: boolean): FolderNode => ({ name: path.split('/').pop() as string, path, track_count, has_children });
const CHILDREN: Record<string, FolderNode[]> = {
  '/music': [node('/music/A', 5, true), node('/music/B', 1, false)],
  '/music/A': [node('/music/A/C', 3, false)],
  '/more': [node('/more/D', 1, false)],
};
const TRACKS: Record<string, Track[]> = {
  '/music': [track(100)],
  '/music/A': [track(1), track(2)],
  '/music/A/C': [track(3), track(4), track(5)],
  '/music/B': [track(6)],
  '/music/Rock': [track(50)],
};

describe('folders view', () => {
  let bridge: FakeBridge;
  let tree: Record<string, FolderNode[]>;
  const children = (a: { parent?: unknown }) => tree[a.parent as string] ?? [];
  beforeEach(() => {
    tree = structuredClone(CHILDREN);
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('folder_children', children);
    bridge.answer('folder_tracks', (a) => TRACKS[a.path as string] ?? []);
    answerPlay(bridge);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const row = (name: string) => screen.getByRole('button', { name }).closest('.cv-folder-row') as HTMLElement;
  const toggleOf = (name: string) => within(row(name)).getByRole('button', { name: /^(Expand|Collapse)$/ });
  const glyph = (name: string) => row(name).querySelector('.cv-folder-glyph')?.className;
  const asked = (cmd: 'folder_children' | 'folder_tracks', path: string) => bridge.argsOf(cmd).filter((a) => (a.parent ?? a.path) === path).length;
  const titles = () => [...document.querySelectorAll('.cv-track-title')].map((n) => n.textContent);

  it('loads a level on first opening only and keeps it', async () => {
    showRoute('folders');
    await flush();
    expect(screen.getByTitle('/music')).toBeTruthy();
    expect(titles()).toEqual(['T100']);
    expect(within(row('A')).getByText('5 tracks')).toBeTruthy();
    expect([glyph('A'), glyph('B')]).toEqual(['cv-folder-glyph cv-folder-glyph-closed', 'cv-folder-glyph cv-folder-glyph-leaf']);
    expect(asked('folder_children', '/music/A')).toBe(0);

    await act(async () => fireEvent.click(toggleOf('A')));
    await flush();
    expect(toggleOf('A').getAttribute('aria-label')).toBe('Collapse');
    expect(glyph('A')).toBe('cv-folder-glyph cv-folder-glyph-open');
    expect(screen.getByRole('button', { name: 'C' })).toBeTruthy();
    expect(titles()).toEqual(['T1', 'T2', 'T100']);

    fireEvent.click(screen.getByRole('button', { name: 'A' }));
    expect(screen.queryByRole('button', { name: 'C' })).toBeNull();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'A' })));
    await flush();
    expect(screen.getByRole('button', { name: 'C' })).toBeTruthy();
    expect([asked('folder_children', '/music/A'), asked('folder_tracks', '/music/A')]).toEqual([1, 1]);

    // An open row survives a reload of the roots with its kept lists.
    await act(async () => bridge.emit('library://changed'));
    await flush();
    expect(screen.getByRole('button', { name: 'C' })).toBeTruthy();
    expect(asked('folder_children', '/music/A')).toBe(1);
  });

  it('a failed first load leaves the row open and empty, and the next opening asks again', async () => {
    bridge.answer('folder_children', (a) => (a.parent === '/music/B' ? Promise.reject('querying paths') : children(a)));
    showRoute('folders');
    await flush();
    await act(async () => fireEvent.click(toggleOf('B')));
    await flush();
    expect(toggleOf('B').getAttribute('aria-label')).toBe('Collapse');
    expect(titles()).toEqual(['T100']);

    fireEvent.click(toggleOf('B'));
    expect(toggleOf('B').getAttribute('aria-label')).toBe('Expand');
    bridge.answer('folder_children', children);
    await act(async () => fireEvent.click(toggleOf('B')));
    await flush();
    expect(asked('folder_children', '/music/B')).toBe(2);
    expect(titles()).toEqual(['T6', 'T100']);
  });

  it.each([
    { label: 'plays the subtree, loose tracks first', failAt: null, sent: [{ trackIds: [1, 2, 3, 4, 5], startIndex: 0 }] },
    { label: 'abandons on a failure deep down', failAt: '/music/A/C', sent: [] },
  ])('play folder $label', async ({ failAt, sent }) => {
    bridge.answer('folder_tracks', (a) => (a.path === failAt ? Promise.reject('querying folder tracks') : (TRACKS[a.path as string] ?? [])));
    showRoute('folders');
    await flush();
    await act(async () => fireEvent.click(within(row('A')).getByRole('button', { name: 'Play folder' })));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual(sent);
  });

  it('shows the roots only once the last folder answered, and keeps them when a walk fails', async () => {
    bridge.answer('get_config', () => config({ music_folders: ['/music', '/more'] }));
    showRoute('folders');
    await flush();
    expect(screen.getByRole('button', { name: 'D' })).toBeTruthy();

    const held = deferred<FolderNode[]>();
    bridge.answer('folder_children', (a) => (a.parent === '/more' ? held.promise : children(a)));
    tree['/music'] = [node('/music/A', 5, true)];
    await act(async () => bridge.emit('library://changed'));
    await flush();
    // /music answered, /more not yet: the old lists are still shown whole.
    expect(screen.getByRole('button', { name: 'B' })).toBeTruthy();
    await act(async () => held.reject('querying paths'));
    await flush();
    expect(screen.getByRole('button', { name: 'B' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'D' })).toBeTruthy();
  });

  it('searches from two characters, 200 ms after the last change', async () => {
    vi.useFakeTimers();
    bridge.answer('folder_search', (a) => (a.query === 'ro' ? [node('/music/Rock', 1, true), node('/music/Prog rock', 3, true)] : []));
    showRoute('folders');
    await act(() => vi.advanceTimersByTimeAsync(0));
    const box = screen.getByPlaceholderText('Search folders…');
    const type = (text: string) => fireEvent.change(box, { target: { value: text } });
    const results = () => document.querySelector('.cv-folder-results');

    type('r');
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(bridge.argsOf('folder_search')).toEqual([]);
    expect(results()).toBeNull();

    type(' ro');
    await act(() => vi.advanceTimersByTimeAsync(150));
    type(' ro ');
    await act(() => vi.advanceTimersByTimeAsync(199));
    expect(bridge.argsOf('folder_search')).toEqual([]);
    await act(() => vi.advanceTimersByTimeAsync(1));
    expect(bridge.argsOf('folder_search')).toEqual([{ query: 'ro' }]);
    expect(screen.getByText('1 match')).toBeTruthy();
    expect(screen.getByText('3 matches')).toBeTruthy();

    await act(async () => fireEvent.click(screen.getByRole('button', { name: /^Rock/ })));
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(bridge.argsOf('folder_tracks').at(-1)).toEqual({ path: '/music/Rock' });
    expect(screen.getByRole('button', { name: /^Rock/ }).getAttribute('aria-pressed')).toBe('true');
    expect(within(results() as HTMLElement).getByText('T50')).toBeTruthy();

    type('x');
    expect(results()).toBeNull();
    type('xy');
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(screen.getByText('No folders match “xy”.')).toBeTruthy();
    // The picked folder stays across searches.
    expect(within(results() as HTMLElement).getByText('T50')).toBeTruthy();
  });
});
