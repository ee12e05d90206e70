import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import type { ReactNode } from 'react';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { Track } from '../../bridge/records';
import { LibraryProvider, useLibrary } from '../../stores/library';
import { PlayerProvider } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { addSheet, answerStartup, flush, makeTrack, playerState, renderHookIn, toastTexts } from '../../test/fixtures';
import { TrackTable, type TrackTableProps } from './TrackTable';
import { usePlayList } from './usePlayList';

const t = (id: number, title: string, artist: string | null, rating = 0): Track =>
  makeTrack({ id, title, artist, album: null, path: `/m/${id}.flac`, track_no: null, duration_ms: 1000 * id, format: 'FLAC', rating, loved: false });
const LIST = [t(1, 'Cedar', 'Bo'), t(2, 'alder', 'Ann'), t(3, 'Birch', null, 3)];

// Shows `tables` inside the library and player stores, as the app does; answers the library store.
async function showInStores(tables: ReactNode) {
  const hook = renderHookIn(
    () => useLibrary(),
    (c) => (
      <LibraryProvider>
        <PlayerProvider>
          {c}
          {tables}
        </PlayerProvider>
      </LibraryProvider>
    ),
  );
  await flush();
  return hook.result;
}

// A sortable table that plays from a row as the views do, through the player.
function PlayingList({ tracks }: { tracks: Track[] }) {
  return <TrackTable tracks={tracks} sortable {...usePlayList()} />;
}

describe('track table', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    trackCache.clear();
  });
  afterEach(() => bridge.uninstall());

  async function show(props: Partial<TrackTableProps>) {
    const library = await showInStores(<TrackTable tracks={LIST} currentTrackId={null} {...props} />);
    const rows = () => [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
    return Object.assign(rows, { library });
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

  // Durations: Cedar 1 s, alder 2 s, Birch 3 s; the table opens sorted by title.
  it.each([
    { name: 'the opening title order, second row', headers: [], row: 1, start: { trackIds: [2, 3, 1], startIndex: 1 } },
    { name: 'duration, descending, first row', headers: ['Duration', 'Duration'], row: 0, start: { trackIds: [3, 2, 1], startIndex: 0 } },
    { name: 'artist, last row', headers: ['Artist'], row: 2, start: { trackIds: [3, 2, 1], startIndex: 2 } },
  ])('queues the rows as shown from the clicked one: $name', async ({ headers, row, start }) => {
    bridge.answer('set_queue_and_play', (a) => playerState(a.trackIds as number[], a.startIndex as number));
    await showInStores(<PlayingList tracks={LIST} />);
    for (const h of headers) fireEvent.click(screen.getByRole('button', { name: new RegExp(h) }));
    const rows = [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
    await act(async () => fireEvent.doubleClick(rows[row]));
    await flush();
    const title = rows[row].querySelector('.cv-track-title')?.textContent ?? '';
    await act(async () => fireEvent.click(screen.getByLabelText(`Play ${title}`)));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([start, start]);
  });

  it('marks a track its last scan could not reach and shows why it does not play', async () => {
    const gone = 'these tracks are unavailable: their files cannot be found';
    bridge.fail('set_queue_and_play', gone);
    await showInStores(<PlayingList tracks={[LIST[0], { ...LIST[2], unavailable: true }]} />);
    const rows = [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
    expect(rows.map((r) => r.classList.contains('is-unavailable'))).toEqual([true, false]);
    expect(rows[0].querySelector('.cv-track-unavailable')?.getAttribute('data-tip')).toMatch(/music folder is there, then rescan/);
    // One tooltip each: the mark's tip, and the title's on its text.
    expect([...rows[0].querySelectorAll('[data-tip][title], [data-tip] [title], [title] [data-tip]')]).toEqual([]);
    expect(within(rows[0]).getByTitle('Birch').textContent).toBe('Birch');
    expect(rows[1].querySelector('.cv-track-unavailable')).toBeNull();
    await act(async () => fireEvent.doubleClick(rows[0]));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [3, 1], startIndex: 0 }]);
    expect(toastTexts()).toContain(gone);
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

  // What a row shows for its marks, read off its buttons.
  const marksOf = (row: HTMLElement) => ({
    stars: row.querySelectorAll('.cv-star.is-lit').length,
    loved: row.querySelector('.cv-love')?.getAttribute('aria-label') === 'Unlove',
  });
  const bulk = () => within(document.querySelector('.cv-bulkbar') as HTMLElement);

  it.each<{ name: string; act: (rows: HTMLElement[]) => void; want: { stars: number; loved: boolean }[] }>([
    {
      name: 'a star',
      act: (rows) => fireEvent.click(rows[0].querySelector('[aria-label="Rate 4"]')!),
      want: [{ stars: 4, loved: false }, { stars: 0, loved: false }, { stars: 3, loved: false }],
    },
    {
      name: 'the lit star that clears',
      act: (rows) => fireEvent.click(rows[2].querySelector('[aria-label="Rate 3"]')!),
      want: [{ stars: 0, loved: false }, { stars: 0, loved: false }, { stars: 0, loved: false }],
    },
    {
      name: 'the heart',
      act: (rows) => fireEvent.click(rows[1].querySelector('.cv-love')!),
      want: [{ stars: 0, loved: false }, { stars: 0, loved: true }, { stars: 3, loved: false }],
    },
    {
      name: 'the menu',
      act: (rows) => {
        fireEvent.contextMenu(rows[2]);
        fireEvent.click(screen.getByRole('menuitem', { name: 'Love' }));
      },
      want: [{ stars: 0, loved: false }, { stars: 0, loved: false }, { stars: 3, loved: true }],
    },
    {
      name: 'the bulk stars',
      act: (rows) => {
        fireEvent.click(rows[0].querySelector('.cv-row-select')!);
        fireEvent.click(rows[1].querySelector('.cv-row-select')!);
        fireEvent.click(bulk().getByLabelText('Rate 5'));
      },
      want: [{ stars: 5, loved: false }, { stars: 5, loved: false }, { stars: 3, loved: false }],
    },
    {
      name: 'the bulk love',
      act: (rows) => {
        fireEvent.click(rows[1].querySelector('.cv-row-select')!);
        fireEvent.click(bulk().getByText('Love'));
      },
      want: [{ stars: 0, loved: false }, { stars: 0, loved: true }, { stars: 3, loved: false }],
    },
  ])('shows what $name stored at once, without a reload', async ({ act: change, want }) => {
    for (const cmd of ['track_set_rating', 'track_set_loved']) bridge.answer(cmd, null);
    for (const cmd of ['bulk_set_rating', 'bulk_set_loved']) bridge.answer(cmd, (a) => (a.trackIds as number[]).length);
    const rows = await show({});
    change(rows());
    await flush();
    expect(rows().map(marksOf)).toEqual(want);
    expect(bridge.calls.filter((c) => c.cmd === 'playlist_tracks' || c.cmd.startsWith('all_tracks'))).toEqual([]);
  });

  it('shows the old marks when storing them failed', async () => {
    bridge.fail('track_set_loved', 'setting loved');
    const rows = await show({});
    await act(async () => fireEvent.click(rows()[0].querySelector('.cv-love')!));
    await flush();
    expect(marksOf(rows()[0])).toEqual({ stars: 0, loved: false });
    expect(toastTexts()).toEqual(['setting loved']);
  });

  it.each([
    { name: 'the menu', bulk: false },
    { name: 'the bulk bar', bulk: true },
  ])('re-reads the playlists after adding from $name, so their counts follow', async ({ bulk: fromBulk }) => {
    let count = 0;
    bridge.answer('list_playlists', () => [{ id: 4, name: 'Road trip', is_smart: false, rules_json: null, created_at: 0, track_count: count }]);
    bridge.answer('append_to_playlist', () => void (count += 1));
    bridge.answer('bulk_add_to_playlist', (a) => (count += (a.trackIds as number[]).length));
    const rows = await show({});
    expect(rows.library.current.playlists[0].track_count).toBe(0);
    if (fromBulk) {
      fireEvent.click(rows()[0].querySelector('.cv-row-select')!);
      fireEvent.click(bulk().getByText('Add to playlist'));
      fireEvent.click(bulk().getByText('Road trip'));
    } else {
      fireEvent.contextMenu(rows()[0]);
      fireEvent.click(screen.getByRole('menuitem', { name: 'Add to playlist' }));
      fireEvent.click(screen.getByRole('menuitem', { name: 'Road trip' }));
    }
    await flush();
    expect(rows.library.current.playlists[0].track_count).toBe(1);
  });

  it('offers only plain playlists where tracks are added by hand', async () => {
    bridge.answer('list_playlists', [
      { id: 4, name: 'Road trip', is_smart: false, rules_json: null, created_at: 0, track_count: 0 },
      { id: 5, name: 'Loved lately', is_smart: true, rules_json: '[]', created_at: 0, track_count: 3 },
    ]);
    const rows = await show({});
    fireEvent.contextMenu(rows()[0]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Add to playlist' }));
    expect(screen.getByRole('menuitem', { name: 'Road trip' })).toBeTruthy();
    expect(screen.queryByText('Loved lately')).toBeNull();
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.click(rows()[1].querySelector('.cv-row-select')!);
    fireEvent.click(bulk().getByText('Add to playlist'));
    expect(bulk().getByText('Road trip')).toBeTruthy();
    expect(bulk().queryByText('Loved lately')).toBeNull();
  });

  it.each<{ how: string; close: (bar: HTMLElement) => void }>([
    { how: 'Escape', close: () => fireEvent.keyDown(window, { key: 'Escape' }) },
    { how: 'a press outside it', close: () => fireEvent.pointerDown(document.body) },
    { how: 'its button again', close: (bar) => fireEvent.click(within(bar).getByRole('button', { name: 'Add to playlist' })) },
  ])('closes the bulk bar’s playlist list with $how', async ({ close }) => {
    bridge.answer('list_playlists', [{ id: 4, name: 'Road trip', is_smart: false, rules_json: null, created_at: 0, track_count: 0 }]);
    const rows = await show({});
    fireEvent.click(rows()[1].querySelector('.cv-row-select')!);
    const bar = document.querySelector('.cv-bulkbar') as HTMLElement;
    const button = within(bar).getByRole('button', { name: 'Add to playlist' });
    fireEvent.click(button);
    // A menu: it takes the focus, and a press inside it is no press outside.
    expect([button.getAttribute('aria-haspopup'), button.getAttribute('aria-expanded'), document.activeElement?.textContent]).toEqual(['menu', 'true', 'Road trip']);
    fireEvent.pointerDown(within(bar).getByRole('menuitem', { name: 'Road trip' }));
    expect(within(bar).queryByRole('menu')).not.toBeNull();
    close(bar);
    expect([within(bar).queryByRole('menu'), button.getAttribute('aria-expanded')]).toEqual([null, 'false']);
  });

  it('says the states a screen reader speaks: the rating, the sort, the menu button, the cells', async () => {
    const rows = await show({ sortable: true });
    const stars = within(rows()[1]).getByRole('radiogroup', { name: 'Rating' });
    expect(within(stars).getAllByRole('radio').map((r) => r.getAttribute('aria-checked'))).toEqual(['false', 'false', 'true', 'false', 'false']);
    // The arrow is drawn, not named: a sort button's name is its column's.
    const headers = screen.getAllByRole('columnheader');
    expect(headers.map((h) => h.getAttribute('aria-sort'))).toEqual([null, 'ascending', null, null, null]);
    ['Title', 'Artist', 'Duration'].forEach((name, i) => within(headers[i + 1]).getByRole('button', { name }));
    fireEvent.click(screen.getByRole('button', { name: 'Title' }));
    expect(headers[1].getAttribute('aria-sort')).toBe('descending');
    expect(within(rows()[0]).getByRole('button', { name: 'Track menu' }).getAttribute('aria-haspopup')).toBe('menu');
    expect(rows()[0].querySelectorAll(':scope > :not([role="gridcell"])')).toHaveLength(0);
  });

  it('keeps the menu inside the window when it opens near the right and bottom edges', async () => {
    const rows = await show({});
    const size = { width: 230, height: 300 };
    const spy = vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockImplementation(function (this: HTMLElement) {
      const box = this.classList.contains('cv-track-menu') ? size : { width: 0, height: 0 };
      return { ...box, left: 0, top: 0, right: box.width, bottom: box.height, x: 0, y: 0, toJSON: () => ({}) } as DOMRect;
    });
    try {
      fireEvent.contextMenu(rows()[0], { clientX: window.innerWidth - 20, clientY: window.innerHeight - 10 });
      const menu = document.querySelector('.cv-track-menu') as HTMLElement;
      expect([menu.style.left, menu.style.top]).toEqual([`${window.innerWidth - 230 - 8}px`, `${window.innerHeight - 300 - 8}px`]);
    } finally {
      spy.mockRestore();
    }
  });

  it('lines the header up with the rows, also with a view’s own row buttons', async () => {
    const rows = await show({ actions: () => <button type="button">Up</button>, actionCount: 1 });
    const head = document.querySelector('.cv-track-head') as HTMLElement;
    expect(rows()[0].style.gridTemplateColumns).toBe(head.style.gridTemplateColumns);
    expect(head.style.gridTemplateColumns).not.toContain('auto');
    expect(head.style.gridTemplateColumns.split(' ').at(-1)).toBe('154px');
  });

  it('gives each row button one tooltip, its own, beside its accessible name', async () => {
    const rows = await show({ onPlay: () => {} });
    const row = rows()[0];
    expect([...row.querySelectorAll('[data-tip][title], [data-tip] [title], [title] [data-tip]')]).toEqual([]);
    const tipped = [...row.querySelectorAll('button[data-tip]')];
    expect(tipped.map((b) => b.getAttribute('aria-label'))).toEqual(['Play Cedar', 'Rate 1', 'Rate 2', 'Rate 3', 'Rate 4', 'Rate 5', 'Love', 'Edit tags for Cedar', 'Track menu']);
  });

  it('gives each text cell an ellipsis may cut its whole text as tooltip', async () => {
    const long = { ...t(1, 'A Title Long Enough To Be Cut', 'An Artist With A Long Name'), album: 'An Album Of Many Words', bit_depth: 24, sample_rate: 96000 };
    const rows = await show({ tracks: [long, t(2, 'alder', null)], showAlbum: true, showFormat: true });
    const cells = (row: HTMLElement) => [...row.querySelectorAll<HTMLElement>('[role="gridcell"]')].slice(1, 5).map((c) => [c.textContent, c.getAttribute('title')]);
    expect(cells(rows()[0])).toEqual([
      ['A Title Long Enough To Be Cut', 'A Title Long Enough To Be Cut'],
      ['An Album Of Many Words', 'An Album Of Many Words'],
      ['An Artist With A Long Name', 'An Artist With A Long Name'],
      ['FLAC 24 bit / 96 kHz', 'FLAC 24 bit / 96 kHz'],
    ]);
    // A missing value's dash has nothing to show whole.
    expect(cells(rows()[1]).slice(1, 3)).toEqual([
      ['—', null],
      ['—', null],
    ]);
  });

  it('leaves the duration out where the rows have none', async () => {
    const rows = await show({ showDuration: false });
    expect(screen.queryByText('Duration')).toBeNull();
    expect(rows()[0].querySelector('.cv-track-dur')).toBeNull();
  });
});

describe('track table by keyboard', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    trackCache.clear();
  });
  afterEach(() => bridge.uninstall());

  // Sorted by title the rows show alder, Birch, Cedar: list positions 1, 2, 0.
  async function show(props: Partial<TrackTableProps> = {}) {
    await showInStores(<TrackTable tracks={LIST} currentTrackId={null} sortable {...props} />);
    return () => [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
  }
  const focused = () => document.activeElement as HTMLElement;
  const press = (key: string, init: Partial<KeyboardEventInit> = {}) => fireEvent.keyDown(focused(), { key, ...init });
  const name = (el: Element) => el.getAttribute('aria-label') ?? el.textContent;

  it('is one tab stop, a row, which moves with the arrow keys and plays on Enter', async () => {
    const onPlay = vi.fn();
    const rows = await show({ onPlay, actions: () => <button type="button">Up</button>, actionCount: 1 });
    const stops = () => [...document.querySelectorAll('.cv-track-body [tabindex="0"], .cv-track-body button:not([tabindex]), .cv-track-body input:not([tabindex])')];
    expect(stops()).toEqual([rows()[0]]);
    rows()[0].focus();
    press('ArrowDown');
    expect(focused()).toBe(rows()[1]);
    expect(stops()).toEqual([rows()[1]]);
    press('Enter');
    expect(onPlay.mock.calls).toEqual([[2]]);
    press('End');
    expect(focused()).toBe(rows()[2]);
    // Ctrl+Down is not the table's: the focus stays.
    press('ArrowUp', { ctrlKey: true });
    expect(focused()).toBe(rows()[2]);
  });

  it('reaches a row’s controls with Left and Right and keeps the column between rows', async () => {
    const rows = await show({ onPlay: () => {} });
    rows()[0].focus();
    const path: (string | null)[] = [];
    for (const key of ['ArrowRight', 'ArrowRight', 'ArrowDown', 'End', 'ArrowUp', 'ArrowLeft', 'Home']) {
      press(key);
      path.push(focused() === rows()[0] || focused() === rows()[1] ? `row ${rows().indexOf(focused())}` : name(focused()));
    }
    expect(path).toEqual(['Select alder', 'Play alder', 'Play Birch', 'Track menu', 'Track menu', 'Edit tags for alder', 'row 0']);
    // Enter on a control is the control's own, not the row's.
    expect(bridge.argsOf('set_queue_and_play')).toEqual([]);
  });

  it('shows the checkbox and play button of the row the focus is in, as a hovered one does', async () => {
    const style = await addSheet('tracks.css', import.meta.url);
    try {
      const rows = await show({ onPlay: () => {} });
      const box = (i: number) => rows()[i].querySelector('.cv-row-select') as HTMLElement;
      const play = (i: number) => rows()[i].querySelector('.cv-track-play') as HTMLElement;
      rows()[1].focus();
      press('ArrowRight');
      expect(focused()).toBe(box(1));
      expect(box(1).matches(':focus-visible')).toBe(true);
      // Read once each, after the focus moved: the computed styles are not read again.
      expect([getComputedStyle(box(1)).opacity, getComputedStyle(play(1)).display]).toEqual(['1', 'inline-flex']);
      expect([getComputedStyle(box(0)).opacity, getComputedStyle(play(0)).display]).toEqual(['0', 'none']);
    } finally {
      style.remove();
    }
  });

  const menuItems = () => screen.getAllByRole('menuitem').map(name);
  const openByKeyboard = (rows: () => HTMLElement[], row: number) => {
    rows()[row].focus();
    press('ArrowRight');
    press('End');
    expect(name(focused())).toBe('Track menu');
    // Enter and Space on a button are its click.
    fireEvent.click(focused());
    return rows()[row].querySelector('[aria-label="Track menu"]') as HTMLElement;
  };

  it('moves the focus into the menu and between its items, the playlist list’s included', async () => {
    bridge.answer('list_playlists', [{ id: 4, name: 'Road trip', is_smart: false, rules_json: null, created_at: 0, track_count: 0 }]);
    const rows = await show({ onPlay: () => {} });
    const trigger = openByKeyboard(rows, 1);
    expect(trigger.getAttribute('aria-expanded')).toBe('true');
    expect(menuItems()).toEqual(['Play', 'Play next', 'Add to queue', 'Love', 'Add to playlist', 'Reveal in Finder', 'Rename…']);
    const path: (string | null)[] = [name(focused())];
    for (const key of ['ArrowDown', 'ArrowDown', 'End', 'ArrowDown', 'ArrowUp', 'Home']) {
      press(key);
      path.push(name(focused()));
    }
    expect(path).toEqual(['Play', 'Play next', 'Add to queue', 'Rename…', 'Play', 'Rename…', 'Play']);
    press('ArrowUp');
    press('ArrowUp');
    press('ArrowUp');
    expect(name(focused())).toBe('Add to playlist');
    fireEvent.click(focused());
    press('ArrowDown');
    expect(name(focused())).toBe('Road trip');
  });

  it.each<{ how: string; close: () => void; sent?: string }>([
    { how: 'Escape', close: () => press('Escape') },
    { how: 'Tab', close: () => press('Tab') },
    { how: 'Shift+Tab', close: () => press('Tab', { shiftKey: true }) },
    {
      how: 'choosing Add to queue',
      close: () => {
        press('ArrowDown');
        press('ArrowDown');
        fireEvent.click(focused());
      },
      sent: 'player_add_to_queue',
    },
  ])('gives the focus back to the menu button when $how closes the menu', async ({ close, sent }) => {
    bridge.answer('player_add_to_queue', playerState([2]));
    const rows = await show({ onPlay: () => {} });
    const trigger = openByKeyboard(rows, 1);
    close();
    await flush();
    expect(screen.queryByRole('menu')).toBeNull();
    expect(focused()).toBe(trigger);
    expect(trigger.getAttribute('aria-expanded')).toBe('false');
    if (sent) expect(bridge.argsOf(sent)).toEqual([{ trackId: 3 }]);
  });

  it('gives the focus back to the row when its menu was opened on the row', async () => {
    const rows = await show({ onPlay: () => {} });
    rows()[2].focus();
    fireEvent.contextMenu(focused());
    expect(name(focused())).toBe('Play');
    press('Escape');
    expect(focused()).toBe(rows()[2]);
  });

  // Sorted by title, row 1 is Birch.
  it.each<{ how: string; open: (rows: () => HTMLElement[]) => void; close: () => void; back: (rows: () => HTMLElement[]) => HTMLElement }>([
    {
      how: 'the tag editor, from the row’s button, closed by Escape',
      open: (rows) => {
        rows()[1].focus();
        for (const key of ['ArrowRight', 'End', 'ArrowLeft']) press(key);
        fireEvent.click(focused());
      },
      close: () => press('Escape'),
      back: (rows) => rows()[1].querySelector('[aria-label="Edit tags for Birch"]') as HTMLElement,
    },
    {
      how: 'the rename dialog, from the row’s menu by keyboard, closed by Cancel',
      open: (rows) => {
        openByKeyboard(rows, 1);
        press('End');
        fireEvent.click(focused());
      },
      close: () => fireEvent.click(screen.getByRole('button', { name: 'Cancel' })),
      back: (rows) => rows()[1],
    },
    {
      how: 'the rename dialog, from a menu opened by a right click, closed by a rename',
      open: (rows) => {
        fireEvent.contextMenu(rows()[1].querySelector('.cv-track-title')!);
        fireEvent.click(screen.getByRole('menuitem', { name: 'Rename…' }));
      },
      close: () => fireEvent.click(screen.getByRole('button', { name: 'Rename' })),
      back: (rows) => rows()[1],
    },
  ])('gives the focus back when $how', async ({ open, close, back }) => {
    bridge.answer('tag_editor_load', { title: 'Birch', artist: null, album: null, album_artist: null, track_no: null, year: null, genre: null, format: 'FLAC' });
    bridge.answer('track_rename', null);
    const rows = await show({ onPlay: () => {} });
    open(rows);
    await flush();
    // The user is in the dialog's first field when it closes.
    within(screen.getByRole('dialog')).getAllByRole('textbox')[0].focus();
    await act(async () => close());
    await flush();
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(focused()).toBe(back(rows));
  });

  it('plays from the menu’s Play as the row would, and has no Play where rows do not play', async () => {
    bridge.answer('set_queue_and_play', (a) => playerState(a.trackIds as number[], a.startIndex as number));
    await showInStores(
      <>
        <PlayingList tracks={LIST} />
        <TrackTable tracks={LIST} currentTrackId={null} />
      </>,
    );
    const [playing, still] = [...document.querySelectorAll('.cv-track-table')] as HTMLElement[];
    fireEvent.contextMenu(within(playing).getByText('Birch'));
    await act(async () => fireEvent.click(screen.getByRole('menuitem', { name: 'Play' })));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [2, 3, 1], startIndex: 1 }]);
    expect(screen.queryByRole('menu')).toBeNull();
    fireEvent.contextMenu(within(still).getByText('Birch'));
    expect(menuItems()[0]).toBe('Play next');
  });
});
