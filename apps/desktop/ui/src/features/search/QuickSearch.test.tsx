import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Track } from '../../bridge/records';
import type { Navigate } from '../../components/routes';
import { ToastStack } from '../../components/ToastStack';
import { PlayerProvider } from '../../stores/player';
import { ToastProvider } from '../../stores/toasts';
import { answerStartup, makeTrack, playerState, toastTexts } from '../../test/fixtures';
import { QuickSearch } from './QuickSearch';

const track = (id: number, album: string | null = null, albumArtist: string | null = null): Track =>
  makeTrack({ id, title: `Song ${id}`, artist: 'Miles', album, album_artist: albumArtist, path: `/m/${id}.flac`, art_path: null, duration_ms: 61_000, year: null });
const range = (n: number, album: (i: number) => string | null = () => null) => Array.from({ length: n }, (_, i) => track(i + 1, album(i)));

describe('quick search', () => {
  let bridge: FakeBridge;
  let navigate: ReturnType<typeof vi.fn<Navigate>>;
  let closes: number;
  let setOpen: (open: boolean) => void;

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('search_history', [
      { id: 4, query: 'boards', saved: false, last_used: 20 },
      { id: 3, query: 'aphex', saved: true, last_used: 10 },
    ]);
    bridge.answer('set_queue_and_play', playerState([]));
    navigate = vi.fn<Navigate>();
    closes = 0;
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  function Harness() {
    const [open, set] = useState(true);
    setOpen = set;
    return (
      <QuickSearch
        open={open}
        navigate={navigate}
        onClose={() => {
          closes++;
          set(false);
        }}
      />
    );
  }

  async function show() {
    render(
      <ToastProvider>
        <PlayerProvider>
          <Harness />
        </PlayerProvider>
        <ToastStack />
      </ToastProvider>,
    );
    await settle(0);
  }
  const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const input = () => screen.getByPlaceholderText('Search your library…') as HTMLInputElement;
  const type = (text: string) => fireEvent.change(input(), { target: { value: text } });
  const press = (key: string) => fireEvent.keyDown(input(), { key });
  const options = () => screen.queryAllByRole('option').map((o) => o.textContent);
  const selectedText = () => document.querySelector('.cv-quick-row.is-selected')?.textContent;

  it('opens fresh with the recent searches, waits for two characters and a pause, and reopens empty', async () => {
    bridge.answer('search_advanced', [track(1)]);
    await show();
    expect(bridge.argsOf('search_history')).toEqual([{ limit: 8 }]);
    expect(screen.getByText('Recent searches')).toBeTruthy();
    expect(options()).toEqual(['boards', 'aphex']);
    await settle(30);
    expect(document.activeElement).toBe(input());

    type(' a ');
    await settle(1000);
    expect(bridge.argsOf('search_advanced')).toEqual([]);

    type('ab');
    await settle(100);
    type(' abc ');
    // Awaiting the first answer: the empty line above the two fixed actions.
    expect(screen.getByText('No matches for “abc”.')).toBeTruthy();
    expect(options()).toEqual(['See all in library', 'Search Soulseek']);
    await settle(150);
    expect(bridge.argsOf('search_advanced')).toEqual([{ query: 'abc', limit: 40 }]);
    expect(options()).toEqual(['Song 1Miles1:01', 'Play all 1 match', 'See all in library', 'Search Soulseek']);

    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    act(() => setOpen(true));
    await settle(0);
    expect(input().value).toBe('');
    expect(options()).toEqual(['boards', 'aphex']);
    expect(bridge.argsOf('search_history')).toHaveLength(2);

    // A recent row, chosen by key or by click, fills the input and searches it.
    press('ArrowDown');
    press('Enter');
    expect(input().value).toBe('aphex');
    await settle(150);
    expect(bridge.argsOf('search_advanced').at(-1)).toEqual({ query: 'aphex', limit: 40 });
    type('');
    input().blur();
    fireEvent.click(screen.getByText('boards'));
    expect([input().value, closes, document.activeElement === input()]).toEqual(['boards', 1, true]);
  });

  it.each([
    { name: 'Enter on the result plays it alone', results: [track(7)], keys: [], play: [7], to: null },
    { name: 'Arrow Up from the first wraps to Search Soulseek', results: [track(7)], keys: ['ArrowUp'], play: null, to: { name: 'soulseek', query: 'miles' } },
    { name: 'two steps down reach See all in library', results: [track(7)], keys: ['ArrowDown', 'ArrowDown'], play: null, to: { name: 'search', query: 'miles' } },
    { name: 'four steps down wrap to the result', results: [track(7)], keys: ['ArrowDown', 'ArrowDown', 'ArrowDown', 'ArrowDown'], play: [7], to: null },
    { name: 'Enter on an album row searches its title', results: [track(7, 'Kind of Blue')], keys: ['ArrowDown'], play: null, to: { name: 'search', query: 'Kind of Blue' } },
  ])('$name', async ({ results, keys, play, to }) => {
    bridge.answer('search_advanced', results);
    await show();
    type(' miles');
    await settle(150);
    for (const key of keys) press(key);
    press('Enter');
    await settle(0);
    expect(closes).toBe(1);
    expect(bridge.argsOf('set_queue_and_play')).toEqual(play ? [{ trackIds: play }] : []);
    expect(navigate.mock.calls).toEqual(to ? [[to]] : []);
  });

  it('shows ten of forty tracks and five albums, and Play all plays the phrase search from its first track', async () => {
    bridge.answer('search_advanced', range(40, (i) => `Album ${i % 8}`));
    bridge.answer('search_tracks', range(12));
    await show();
    type('so');
    await settle(150);
    expect(document.querySelectorAll('.cv-quick-art')).toHaveLength(15);
    expect(screen.getByText('Albums')).toBeTruthy();
    expect(screen.getByText('Album 4')).toBeTruthy();
    expect(screen.queryByText('Album 5')).toBeNull();
    fireEvent.mouseEnter(screen.getByText('Play all 10 matches').closest('[role="option"]')!);
    expect(selectedText()).toBe('Play all 10 matches');
    press('Enter');
    await settle(0);
    expect(bridge.argsOf('search_tracks')).toEqual([{ query: 'so', limit: 200 }]);
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: range(12).map((t) => t.id) }]);
    expect(closes).toBe(1);
  });

  it.each([
    { name: 'an empty answer', reply: (b: FakeBridge) => b.answer('search_tracks', []) },
    { name: 'a failure', reply: (b: FakeBridge) => b.fail('search_tracks', 'running search') },
  ])('Play all with $name leaves the popup open and plays nothing', async ({ reply }) => {
    bridge.answer('search_advanced', [track(1)]);
    reply(bridge);
    await show();
    type('so');
    await settle(150);
    fireEvent.click(screen.getByText('Play all 1 match'));
    await settle(0);
    expect(closes).toBe(0);
    expect(screen.getByRole('dialog', { name: 'Search' })).toBeTruthy();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([]);
  });

  it('treats failures as plain empty answers, without toasts', async () => {
    bridge.fail('search_history', 'search_history is not built yet');
    bridge.fail('search_advanced', 'preparing advanced search');
    await show();
    expect(screen.queryByText('Recent searches')).toBeNull();
    type('zz');
    await settle(150);
    expect(screen.getByText('No matches for “zz”.')).toBeTruthy();
    expect(options()).toEqual(['See all in library', 'Search Soulseek']);
    expect(toastTexts()).toEqual([]);
  });
});
