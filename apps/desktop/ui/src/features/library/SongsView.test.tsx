import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import { answerStartup, flush, makeTrack, renderInStores } from '../../test/fixtures';
import { ArtistsView } from './ArtistsView';
import { SongsView } from './SongsView';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
});
afterEach(() => bridge.uninstall());

const tabs = () => screen.queryAllByRole('tab').map((t) => t.textContent);
const titles = () => [...document.querySelectorAll('.cv-track-row .cv-track-title')].map((t) => t.textContent);

it.each([
  { tab: 'Loved', cmd: 'loved_tracks', empty: 'No loved songs yet — the heart on a song puts it here.' },
  { tab: 'Top rated', cmd: 'top_rated', empty: 'No rated songs yet — rate a song with the stars.' },
  { tab: 'Recently played', cmd: 'recently_played', empty: 'Nothing played yet.' },
])('an empty $tab filter keeps the chips and shows an empty result under them', async ({ tab, cmd, empty }) => {
  bridge.answer('all_tracks_paged', [makeTrack({ id: 1, title: 'Harbour Lights' })]);
  bridge.answer(cmd, []);
  renderInStores(<SongsView />);
  await flush();
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: tab })));
  await flush();
  expect(tabs()).toEqual(['All', 'Loved', 'Top rated', 'Recently played', 'Recently added']);
  expect(screen.queryByText('No songs yet')).toBeNull();
  expect(screen.getByText(empty)).toBeTruthy();
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'All' })));
  await flush();
  expect(titles()).toEqual(['Harbour Lights']);
});

it('shows the empty-library state only when the library has no songs', async () => {
  bridge.answer('all_tracks_paged', []);
  renderInStores(<SongsView />);
  await flush();
  expect(screen.getByText('No songs yet')).toBeTruthy();
  expect(tabs()).toEqual([]);
});

it('an empty artist tab keeps the tabs', async () => {
  bridge.answer('list_album_artists', [{ name: 'The Band', track_count: 3, album_count: 1 }]);
  bridge.answer('list_artists', []);
  renderInStores(<ArtistsView navigate={() => {}} />);
  await flush();
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'Track artists' })));
  expect(screen.getByText('No track artists yet.')).toBeTruthy();
  await act(async () => fireEvent.click(screen.getByRole('tab', { name: 'Album artists' })));
  expect(screen.getByText('The Band')).toBeTruthy();
});
