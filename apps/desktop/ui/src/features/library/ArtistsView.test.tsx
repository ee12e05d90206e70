import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import { answerStartup, flush, makeTrack, renderInStores } from '../../test/fixtures';
import { AlbumArtistView } from './AlbumArtistView';
import { ArtistsView } from './ArtistsView';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
});
afterEach(() => bridge.uninstall());

it('opens an album artist by name and a track artist by id', async () => {
  // The native rows of both tabs carry an id; the album-artist ones are always 0.
  bridge.answer('list_album_artists', [{ id: 0, name: 'The Band', track_count: 3, album_count: 1 }]);
  bridge.answer('list_artists', [{ id: 7, name: 'Solo', track_count: 2, album_count: 1 }]);
  const navigate = vi.fn();
  renderInStores(<ArtistsView navigate={navigate} />);
  await flush();
  await act(async () => fireEvent.click(screen.getByText('The Band')));
  expect(navigate).toHaveBeenLastCalledWith({ name: 'albumArtist', artist: 'The Band' });
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'Track artists' })));
  await flush();
  await act(async () => fireEvent.click(screen.getByText('Solo')));
  expect(navigate).toHaveBeenLastCalledWith({ name: 'artist', artistId: 7 });
});

it('puts only the tiles in view in the page, for either tab of thousands', async () => {
  const many = (prefix: string) => Array.from({ length: 4000 }, (_, i) => ({ id: i + 1, name: `${prefix} ${i}`, track_count: 25, album_count: 3 }));
  bridge.answer('list_album_artists', many('Band'));
  bridge.answer('list_artists', many('Solo'));
  const navigate = vi.fn();
  renderInStores(<ArtistsView navigate={navigate} />);
  await flush();
  const names = () => [...document.querySelectorAll('.cv-artist-tile-name')].map((t) => t.textContent);
  expect(names()[0]).toBe('Band 0');
  expect(names().length).toBeLessThan(40);
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'Track artists' })));
  await flush();
  expect(names()[0]).toBe('Solo 0');
  expect(names().length).toBeLessThan(40);
  await act(async () => fireEvent.click(screen.getByText('Solo 1')));
  expect(navigate).toHaveBeenLastCalledWith({ name: 'artist', artistId: 2 });
});

it('the album artist page leaves out an album that a retag emptied', async () => {
  const album = (id: number, title: string, track_count: number) => ({ id, title, artist: 'The Band', year: null, art_path: null, track_count, duration_ms: 0, is_compilation: false, distinct_artists: 1 });
  bridge.answer('album_artist_albums', [album(1, 'Kept', 2), album(2, 'Emptied', 0)]);
  bridge.answer('album_artist_tracks', [makeTrack({ id: 1, title: 'One' }), makeTrack({ id: 2, title: 'Two' })]);
  renderInStores(<AlbumArtistView artist="The Band" navigate={vi.fn()} />);
  await flush();
  expect([...document.querySelectorAll('.cv-album-card-title')].map((t) => t.textContent)).toEqual(['Kept']);
  expect(document.querySelector('.cv-hero-meta')?.textContent).toBe('1 album · 2 tracks');
});
