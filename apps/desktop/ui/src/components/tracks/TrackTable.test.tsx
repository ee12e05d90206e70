import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Track } from '../../bridge/records';
import { LibraryProvider } from '../../stores/library';
import { PlayerProvider } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { answerStartup, flush, makeTrack, renderHookIn, toastTexts } from '../../test/fixtures';
import { TrackTable, type TrackTableProps } from './TrackTable';

const t = (id: number, title: string, artist: string | null, rating = 0): Track =>
  makeTrack({ id, title, artist, album: null, path: `/m/${id}.flac`, track_no: null, duration_ms: 1000 * id, format: 'FLAC', rating, loved: false });
const LIST = [t(1, 'Cedar', 'Bo'), t(2, 'alder', 'Ann'), t(3, 'Birch', null, 3)];

describe('track table', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    trackCache.clear();
  });
  afterEach(() => bridge.uninstall());

  async function show(props: Partial<TrackTableProps>) {
    renderHookIn(
      () => null,
      (c) => (
        <LibraryProvider>
          <PlayerProvider>
            {c}
            <TrackTable tracks={LIST} currentTrackId={null} {...props} />
          </PlayerProvider>
        </LibraryProvider>
      ),
    );
    await flush();
    return () => [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
  }
  const titles = (rows: HTMLElement[]) => rows.map((r) => r.querySelector('.cv-track-title')?.textContent);

  it('records its tracks in the page-wide cache', async () => {
    await show({});
    expect(trackCache.get(3)?.title).toBe('Birch');
  });

  it('sorts by header and plays the list position of the clicked row', async () => {
    const onPlay = vi.fn();
    const rows = await show({ sortable: true, onPlay });
    expect(titles(rows())).toEqual(['alder', 'Birch', 'Cedar']);
    fireEvent.click(screen.getByRole('button', { name: /Artist/ }));
    expect(titles(rows())).toEqual(['Birch', 'alder', 'Cedar']);
    fireEvent.doubleClick(rows()[0]);
    fireEvent.click(screen.getByLabelText('Play Cedar'));
    expect(onPlay.mock.calls).toEqual([[2], [0]]);
  });

  it('shift-clicks a span, shows the bulk bar and clears it after a bulk action', async () => {
    bridge.answer('bulk_set_loved', (a) => (a.trackIds as number[]).length);
    const rows = await show({});
    const box = (i: number) => rows()[i].querySelector('.cv-row-select') as HTMLElement;
    fireEvent.click(box(0));
    fireEvent.click(box(2), { shiftKey: true });
    expect(screen.getByText('3 selected')).toBeTruthy();
    await act(async () => fireEvent.click(within(document.querySelector('.cv-bulkbar') as HTMLElement).getByText('Love')));
    await flush();
    expect(bridge.argsOf('bulk_set_loved')).toEqual([{ trackIds: [1, 2, 3], loved: true }]);
    expect(toastTexts()).toContain('3 tracks loved');
    expect(screen.queryByText('3 selected')).toBeNull();
  });

  it.each([
    { row: 2, star: 3, sent: 0, toast: 'Rating cleared' },
    { row: 0, star: 4, sent: 4, toast: 'Rated 4/5' },
  ])('star $star on row $row sends $sent', async ({ row, star, sent, toast }) => {
    bridge.answer('track_set_rating', null);
    const rows = await show({});
    await act(async () => fireEvent.click(rows()[row].querySelector(`[aria-label="Rate ${star}"]`) as HTMLElement));
    await flush();
    expect(bridge.argsOf('track_set_rating')).toEqual([{ id: LIST[row].id, rating: sent }]);
    expect(toastTexts()).toContain(toast);
  });

  it('opens the tag editor from a row and the rename dialog from its menu', async () => {
    bridge.answer('tag_editor_load', { title: 'Cedar', artist: 'Bo', album: null, album_artist: null, track_no: null, year: null, genre: null, format: 'FLAC' });
    await show({});
    fireEvent.click(screen.getByRole('button', { name: 'Edit tags for Cedar' }));
    await flush();
    expect(bridge.argsOf('tag_editor_load')).toEqual([{ trackId: 1 }]);
    expect(screen.getByRole('dialog', { name: 'Edit tags' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));

    fireEvent.contextMenu(screen.getByText('Birch'));
    fireEvent.click(screen.getByRole('menuitem', { name: 'Rename…' }));
    expect((screen.getByLabelText('New name') as HTMLInputElement).value).toBe('Birch');
    expect(screen.getByRole('dialog', { name: 'Rename track' })).toBeTruthy();
  });
});
