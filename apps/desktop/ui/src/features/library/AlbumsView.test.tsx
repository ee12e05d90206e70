import { act, fireEvent, screen } from '@testing-library/react';
import { Profiler } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { clearArtCache } from '../../bridge/art';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Album } from '../../bridge/records';
import { answerStartup, flush, playerState, renderInStores } from '../../test/fixtures';
import { AlbumsView } from './AlbumsView';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
  clearArtCache();
});
afterEach(() => bridge.uninstall());

const album = (i: number): Album => ({
  id: i + 1,
  title: `Album ${i}`,
  artist: `Artist ${i % 40}`,
  year: 1990,
  art_path: `/art/${i}.jpg`,
  track_count: 10,
  duration_ms: 2_400_000,
  is_compilation: false,
  distinct_artists: 1,
});
const LIBRARY = Array.from({ length: 10_000 }, (_, i) => album(i));
const titles = () => [...document.querySelectorAll('.cv-album-card-title')].map((n) => n.textContent);

it('puts only the cards in view in the page, asks for their covers alone, and moves them with the scroll', async () => {
  bridge.answer('list_albums', LIBRARY);
  bridge.answer('read_art', null);
  const navigate = vi.fn();
  renderInStores(<AlbumsView navigate={navigate} />);
  await flush();
  const shown = titles();
  expect(shown.length).toBeGreaterThan(0);
  expect(shown.length).toBeLessThan(40);
  expect(shown[0]).toBe('Album 0');
  expect(bridge.argsOf('read_art')).toEqual(shown.map((_, i) => ({ path: `/art/${i}.jpg` })));

  // 500 rows down the window (no pane scrolls in this page): the cards of those rows.
  const grid = document.querySelector<HTMLElement>('.cv-grid')!;
  const pitch = parseFloat(grid.style.paddingBottom) / (LIBRARY.length - shown.length);
  vi.spyOn(grid, 'getBoundingClientRect').mockReturnValue({ top: -500 * pitch } as DOMRect);
  act(() => void window.dispatchEvent(new Event('scroll')));
  await flush();
  const moved = titles();
  expect(moved).toContain('Album 500');
  expect(moved).not.toContain('Album 0');
  expect(moved.length).toBeLessThan(40);
  // The rows above stay as the grid's padding, so the grid keeps the whole list's height.
  expect(parseFloat(grid.style.paddingTop) + parseFloat(grid.style.paddingBottom)).toBeCloseTo((LIBRARY.length - moved.length) * pitch);

  fireEvent.click(screen.getByText('Album 500'));
  expect(navigate).toHaveBeenCalledWith({ name: 'album', albumId: 501 });
});

it('a player tick re-renders nothing of the grid', async () => {
  bridge.answer('list_albums', LIBRARY.slice(0, 50));
  bridge.answer('read_art', null);
  bridge.answer('get_player_state', playerState([1, 2], 0, { state: 'playing', duration_secs: 200 }));
  const commits = vi.fn();
  renderInStores(
    <Profiler id="albums" onRender={commits}>
      <AlbumsView navigate={() => {}} />
    </Profiler>,
  );
  await flush();
  expect(titles()[0]).toBe('Album 0');
  commits.mockClear();
  for (const secs of [1, 2, 3]) act(() => bridge.emit('player://event', { kind: 'position', secs, duration_secs: 200 }));
  act(() => bridge.emit('player://event', { kind: 'state_changed', state: 'paused' }));
  await flush();
  expect(commits).not.toHaveBeenCalled();
});

it('shows a cover as the background of its box, and the logo tile where the cover is missing or cannot be decoded', async () => {
  const cover = 'data:image/jpeg;base64,/9j/4AAQ';
  const broken = 'data:image/jpeg;base64,AAAA';
  bridge.answer('list_albums', LIBRARY.slice(0, 3));
  bridge.answer('read_art', ({ path }) => ({ '/art/0.jpg': cover, '/art/1.jpg': broken })[String(path)] ?? null);
  // The page decodes nothing here: this image fails on the broken cover as the web view's does.
  class Decoding {
    onerror: (() => void) | null = null;
    set src(url: string) {
      if (url === broken) queueMicrotask(() => this.onerror?.());
    }
  }
  vi.stubGlobal('Image', Decoding);
  try {
    renderInStores(<AlbumsView navigate={() => {}} />);
    await flush();
    await flush();
    // An image element in a card's cover box made the web view repaint the whole window each frame.
    expect(document.querySelectorAll('.cv-album-card img')).toHaveLength(0);
    const shown = screen.getByRole('img', { name: 'Album 0' });
    expect(shown.className).toBe('cv-art-image');
    expect(shown.style.backgroundImage).toBe(`url("${cover}")`);
    for (const name of ['Album 1', 'Album 2']) expect(screen.getByRole('img', { name }).className).toBe('cv-art-fallback');
  } finally {
    vi.unstubAllGlobals();
  }
});
