import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Track } from '../../bridge/records';
import { trackCache } from '../../stores/trackCache';
import { answerStartup, inStores, makeTrack, playerState } from '../../test/fixtures';
import { SearchView } from './SearchView';

const track = (id: number, album: string | null, albumArtist: string | null, artist: string | null): Track =>
  makeTrack({ id, title: `Song ${id}`, artist, album, album_artist: albumArtist, path: `/m/${id}.flac`, art_path: null, duration_ms: 1000, year: 1959, format: 'FLAC', rating: 0, loved: false });

const RESULTS = [
  track(1, 'Kind of Blue', 'Miles Davis', 'Miles Davis'),
  track(2, 'Kind of Blue', 'Miles Davis', 'Bill Evans'),
  track(3, 'Kind of Blue', 'Tribute Band', null),
  track(4, null, null, 'Miles Davis'),
  track(5, null, null, null),
];

describe('search view', () => {
  let bridge: FakeBridge;
  const navigate = vi.fn();

  beforeEach(() => {
    vi.useFakeTimers();
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('set_queue_and_play', playerState([]));
    trackCache.clear();
    navigate.mockReset();
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const tree = (query: string) => inStores(<SearchView query={query} navigate={navigate} />);
  const settle = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
  const rowTitles = () => [...document.querySelectorAll('.cv-track-row .cv-track-title')].map((n) => n.textContent);

  it('sends nothing under two characters and toggles the syntax hint', async () => {
    render(tree(' a  '));
    await settle(1000);
    expect(bridge.argsOf('search_advanced')).toEqual([]);
    expect(screen.getByText('Type at least two characters to search your library.')).toBeTruthy();
    const button = screen.getByRole('button', { name: 'Search syntax' });
    fireEvent.click(button);
    expect(screen.getByText('Advanced: artist:"miles davis" · year:1960..1970 · genre:jazz · rating:>=4 · loved:true · last_played:30d · format:flac')).toBeTruthy();
    fireEvent.click(button);
    expect(screen.queryByText(/^Advanced:/)).toBeNull();
  });

  it('shows albums by (album artist, title), artist chips and the tracks, and plays from the clicked row', async () => {
    bridge.answer('search_advanced', RESULTS);
    render(tree('  kind blue '));
    expect(screen.getByText('No results for “kind blue”.')).toBeTruthy();
    await settle(150);
    expect(bridge.argsOf('search_advanced')).toEqual([{ query: 'kind blue', limit: 100 }]);

    const albums = within(screen.getByRole('region', { name: 'Albums' }));
    expect(albums.getAllByRole('button').map((b) => b.querySelector('.cv-album-card-artist')?.textContent)).toEqual(['Miles Davis', 'Tribute Band']);
    fireEvent.click(albums.getAllByRole('button')[1]);
    const artists = within(screen.getByRole('region', { name: 'Artists' }));
    expect(artists.getAllByRole('button').map((b) => b.textContent)).toEqual(['Miles Davis', 'Bill Evans', 'Tribute Band']);
    fireEvent.click(artists.getByText('Bill Evans'));
    expect(navigate.mock.calls).toEqual([[{ name: 'albums' }], [{ name: 'artists' }]]);

    expect(rowTitles()).toEqual(RESULTS.map((t) => t.title));
    expect(trackCache.get(5)?.title).toBe('Song 5');
    fireEvent.click(screen.getByLabelText('Play Song 3'));
    await settle(0);
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [1, 2, 3, 4, 5], startIndex: 2 }]);
  });

  it('has no Albums section when no result has an album', async () => {
    bridge.answer('search_advanced', [RESULTS[3]]);
    render(tree('miles'));
    await settle(150);
    expect(screen.queryByRole('region', { name: 'Albums' })).toBeNull();
    expect(screen.getByRole('region', { name: 'Tracks' })).toBeTruthy();
  });

  it('drops an answer for an older text and keeps its results after a failure', async () => {
    let release!: () => void;
    bridge.answer('search_advanced', (a) => {
      if (a.query === 'slow') return new Promise((r) => (release = () => r([RESULTS[0]])));
      if (a.query === 'broken') return Promise.reject('collecting advanced search results');
      return [RESULTS[3]];
    });
    const view = render(tree('slow'));
    await settle(150);
    view.rerender(tree('fast'));
    // The answer for "slow" lands only after the text changed.
    await settle(150);
    expect(rowTitles()).toEqual(['Song 4']);
    await act(async () => release());
    await settle(0);
    expect(rowTitles()).toEqual(['Song 4']);

    view.rerender(tree('broken'));
    await settle(150);
    expect(bridge.argsOf('search_advanced').map((a) => a.query)).toEqual(['slow', 'fast', 'broken']);
    expect(rowTitles()).toEqual(['Song 4']);
    expect(document.querySelector('.cv-toast')).toBeNull();
  });

  it('cancels the pending timer when the text changes', async () => {
    bridge.answer('search_advanced', []);
    const view = render(tree('ab'));
    await settle(100);
    view.rerender(tree('abc'));
    await settle(150);
    expect(bridge.argsOf('search_advanced')).toEqual([{ query: 'abc', limit: 100 }]);
    expect(screen.getByText('No results for “abc”.')).toBeTruthy();
  });
});
