import { screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import { answerStartup, flush, makeTrack, renderInStores } from '../../test/fixtures';
import { AlbumView } from './AlbumView';
import { ArtistView } from './ArtistView';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
  bridge.answer('list_albums', [{ id: 3, title: 'Tidal Glass', artist: 'The Lanterns', year: null, art_path: null, track_count: 1, duration_ms: 0, is_compilation: false, distinct_artists: 1 }]);
  bridge.answer('list_artists', [{ id: 5, name: 'The Lanterns', track_count: 1, album_count: 1 }]);
  bridge.answer('album_tracks', [makeTrack({ id: 1, title: 'One' })]);
  bridge.answer('artist_tracks', [makeTrack({ id: 1, title: 'One' })]);
});
afterEach(() => bridge.uninstall());

// Buttons that open dialogs carry their hover title (the window's own tooltip) and, where
// they have one, the page's tip; the window keeps its tooltip off the dialog a press opens.
it.each<{ name: string; view: () => ReactNode; buttons: [string, string, string | null][] }>([
  {
    name: 'album',
    view: () => <AlbumView albumId={3} navigate={vi.fn()} />,
    buttons: [
      ['Rename album…', 'Rename this album (metadata, folder name, or both)', 'Rename this album — metadata, folder name, or both'],
      ['Auto-tag', 'Fix tags from MusicBrainz', 'Auto-fix tags using MusicBrainz'],
    ],
  },
  { name: 'artist', view: () => <ArtistView artistId={5} navigate={vi.fn()} />, buttons: [['Rename artist…', 'Rename this artist (metadata only)', null]] },
])('the $name view gives its dialog buttons their hover titles and tips', async ({ view, buttons }) => {
  renderInStores(view());
  await flush();
  const seen = buttons.map(([label]) => {
    const b = screen.getByRole('button', { name: label });
    return [label, b.getAttribute('title'), b.getAttribute('data-tip')];
  });
  expect(seen).toEqual(buttons);
});
