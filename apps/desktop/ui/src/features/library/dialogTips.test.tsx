import { act, fireEvent, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import { Tooltips } from '../../components/Tooltips';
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

// The toolkit's own tooltip for a title stays where the pointer rests, on top of the dialog the
// button opened: the button keeps its title, but not while its dialog is open over it.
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
])('the $name view lends out its dialog buttons’ titles while their dialogs are open', async ({ view, buttons }) => {
  renderInStores(
    <>
      {view()}
      <span data-testid="elsewhere">x</span>
      <Tooltips />
    </>,
  );
  await flush();
  for (const [label, title, tip] of buttons) {
    const b = screen.getByRole('button', { name: label });
    expect([label, b.getAttribute('title'), b.getAttribute('data-tip')]).toEqual([label, title, tip]);
    fireEvent.pointerDown(b);
    fireEvent.click(b);
    await flush();
    expect(screen.getByRole('dialog')).toBeTruthy();
    expect([label, b.getAttribute('title')]).toEqual([label, null]);
    // The pointer leaving the button while the dialog covers it gives nothing back yet.
    fireEvent.pointerOut(b, { relatedTarget: screen.getByTestId('elsewhere') });
    expect([label, b.getAttribute('title')]).toEqual([label, null]);
    await act(async () => void fireEvent.keyDown(document, { key: 'Escape' }));
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect([label, b.getAttribute('title')]).toEqual([label, title]);
  }
});

it('a pressed button whose pointer stays on it gets its title back only once the pointer leaves', async () => {
  renderInStores(
    <>
      <AlbumView albumId={3} navigate={vi.fn()} />
      <span data-testid="elsewhere">x</span>
      <Tooltips />
    </>,
  );
  await flush();
  const b = screen.getByRole('button', { name: 'Rename album…' });
  fireEvent.pointerDown(b);
  fireEvent.click(b);
  await flush();
  await act(async () => void fireEvent.keyDown(document, { key: 'Escape' }));
  await flush();
  expect(screen.queryByRole('dialog')).toBeNull();
  expect(b.getAttribute('title')).toBeNull();
  fireEvent.pointerOut(b, { relatedTarget: screen.getByTestId('elsewhere') });
  expect(b.getAttribute('title')).toBe('Rename this album (metadata, folder name, or both)');
});
