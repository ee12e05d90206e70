import { act, fireEvent, screen, within } from '@testing-library/react';
import type { ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { PlaylistSummary, Track } from '../../bridge/records';
import { answerStartup, flush, makeTrack, renderInStores, toastTexts } from '../../test/fixtures';
import { PlaylistsView } from './PlaylistsView';
import { PlaylistView } from './PlaylistView';
import { SmartPlaylistEditor } from './SmartPlaylistEditor';

const track = (id: number): Track =>
  makeTrack({ id, title: `Song ${id}`, artist: 'A', album: 'B', path: `/m/${id}.flac`, track_no: null, duration_ms: 1000, format: 'FLAC', rating: 0, loved: false });

const plain = (id: number, name: string, count = 0): PlaylistSummary => ({ id, name, is_smart: false, rules_json: null, created_at: 0, track_count: count });
const smart = (id: number, name: string, rules: string, count = 0): PlaylistSummary => ({ id, name, is_smart: true, rules_json: rules, created_at: 0, track_count: count });

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
});
afterEach(() => bridge.uninstall());

async function mount(ui: ReactNode) {
  renderInStores(ui);
  await flush();
}

const click = async (el: HTMLElement) => {
  await act(async () => fireEvent.click(el));
  await flush();
};
const rows = () => [...document.querySelectorAll('.cv-track-row')] as HTMLElement[];
const button = (name: string) => screen.getByRole('button', { name });

describe('smart playlist editor', () => {
  const dialog = () => screen.getByRole('dialog', { name: 'Smart playlist' });
  const value = (i: number) => within(dialog()).getAllByLabelText('Rule value')[i] as HTMLInputElement;

  it.each([
    { name: '   ', values: ['rock'], toast: 'Give the playlist a name' },
    { name: 'Mix', values: ['', ' ', '\t'], toast: 'Add at least one rule' },
  ])('refuses name "$name" with values $values', async ({ name, values, toast }) => {
    const onClose = vi.fn();
    await mount(<SmartPlaylistEditor onClose={onClose} />);
    fireEvent.change(screen.getByPlaceholderText('Playlist name'), { target: { value: name } });
    for (let i = 1; i < values.length; i++) fireEvent.click(button('Add rule'));
    values.forEach((v, i) => fireEvent.change(value(i), { target: { value: v } }));
    await click(button('Save playlist'));
    expect(toastTexts()).toEqual([toast]);
    expect(bridge.argsOf('create_smart_playlist')).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });

  it('creates once on a double Enter, sending kept rows, trimmed name and switched operators', async () => {
    bridge.answer('create_smart_playlist', 9);
    const onClose = vi.fn();
    await mount(<SmartPlaylistEditor onClose={onClose} />);
    const name = screen.getByPlaceholderText('Playlist name');
    expect(document.activeElement).toBe(name);
    expect(within(dialog()).getByRole('heading').textContent).toBe('New smart playlist');
    fireEvent.change(name, { target: { value: '  Nineties  ' } });
    fireEvent.change(within(dialog()).getByLabelText('Rule field'), { target: { value: 'year' } });
    expect((within(dialog()).getByLabelText('Rule operator') as HTMLSelectElement).value).toBe('gt');
    expect(value(0).placeholder).toBe('e.g. 1994');
    fireEvent.change(value(0), { target: { value: '1994' } });
    fireEvent.click(button('Add rule'));
    fireEvent.change(value(1), { target: { value: ' ' } });
    fireEvent.click(button('Add rule'));
    fireEvent.change(within(dialog()).getAllByLabelText('Rule field')[2], { target: { value: 'loved' } });
    fireEvent.change(value(2), { target: { value: 'true' } });
    fireEvent.change(within(dialog()).getByRole('combobox', { name: 'Match' }), { target: { value: 'any' } });
    await act(async () => {
      fireEvent.keyDown(value(2), { key: 'Enter' });
      fireEvent.keyDown(value(2), { key: 'Enter' });
    });
    await flush();
    expect(bridge.argsOf('create_smart_playlist')).toEqual([
      {
        name: 'Nineties',
        rulesJson: '{"match":"any","rules":[{"field":"year","op":"gt","value":"1994"},{"field":"loved","op":"equals","value":"true"}]}',
      },
    ]);
    expect(toastTexts()).toEqual(['Smart playlist created']);
    expect(bridge.argsOf('list_playlists')).toHaveLength(2);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stays open after a failed save, and removes rows down to none', async () => {
    bridge.fail('update_smart_playlist', 'updating smart playlist');
    const onClose = vi.fn();
    const onSaved = vi.fn();
    await mount(<SmartPlaylistEditor playlistId={4} initialName="Jazz" initialRules={[{ field: 'genre', op: 'contains', value: 'jazz' }]} initialMatch="any" onSaved={onSaved} onClose={onClose} />);
    expect(within(dialog()).getByRole('heading').textContent).toBe('Edit smart playlist');
    await click(button('Save playlist'));
    expect(bridge.argsOf('update_smart_playlist')).toEqual([{ id: 4, name: 'Jazz', rulesJson: '{"match":"any","rules":[{"field":"genre","op":"contains","value":"jazz"}]}' }]);
    expect(toastTexts()).toEqual(['updating smart playlist']);
    expect(onClose).not.toHaveBeenCalled();
    expect(onSaved).not.toHaveBeenCalled();
    expect(button('Save playlist')).toHaveProperty('disabled', false);
    fireEvent.click(button('Remove rule'));
    expect(within(dialog()).queryAllByLabelText('Rule value')).toEqual([]);
  });
});

describe('playlists view', () => {
  it('offers "New playlist" when empty; each press creates one', async () => {
    bridge.answer('create_playlist', 1);
    await mount(<PlaylistsView navigate={() => {}} />);
    expect(screen.getByText('No playlists yet')).toBeTruthy();
    expect(screen.getByText('Create one from the sidebar, or right-click any track to add it.')).toBeTruthy();
    await click(button('New playlist'));
    await click(button('New playlist'));
    expect(bridge.argsOf('create_playlist')).toEqual([{ name: 'New playlist' }, { name: 'New playlist' }]);
  });

  it('shows a tile per playlist with its badge and count and opens it', async () => {
    bridge.answer('list_playlists', [plain(1, 'Road', 1), smart(2, 'Loved', '[]', 1234)]);
    const navigate = vi.fn();
    await mount(<PlaylistsView navigate={navigate} />);
    const tiles = [...document.querySelectorAll('.cv-playlist-tile')] as HTMLElement[];
    expect(tiles.map((t) => [t.textContent, !!t.querySelector('.cv-smart-badge')])).toEqual([
      ['Road1 track', false],
      ['LovedSmart playlist · 1,234 tracks', true],
    ]);
    fireEvent.click(tiles[1]);
    expect(navigate).toHaveBeenCalledWith({ name: 'playlist', playlistId: 2 });
  });
});

describe('playlist view', () => {
  async function open(summary: PlaylistSummary, tracks: Track[], navigate = vi.fn()) {
    bridge.answer('list_playlists', [summary]);
    bridge.answer('playlist_tracks', tracks);
    await mount(<PlaylistView playlistId={summary.id} navigate={navigate} />);
    return navigate;
  }
  const disabled = (label: string) => rows().map((r) => (within(r).getByLabelText(label) as HTMLButtonElement).disabled);

  it.each([
    { n: 3, up: [true, false, false], down: [false, false, true] },
    { n: 1, up: [true], down: [true] },
  ])('disables the moves off the ends of $n rows', async ({ n, up, down }) => {
    await open(plain(5, 'Road', n), [1, 2, 3].slice(0, n).map(track));
    expect(disabled('Move up')).toEqual(up);
    expect(disabled('Move down')).toEqual(down);
  });

  it('moves and removes, reloading tracks then playlists; a failed reload empties the list quietly', async () => {
    await open(plain(5, 'Road', 3), [track(1), track(2), track(3)]);
    bridge.answer('move_in_playlist', null);
    bridge.answer('playlist_tracks', [track(2), track(1), track(3)]);
    await click(within(rows()[0]).getByLabelText('Move down'));
    expect(bridge.argsOf('move_in_playlist')).toEqual([{ playlistId: 5, from: 0, to: 1 }]);
    expect(rows().map((r) => r.querySelector('.cv-track-title')?.textContent)).toEqual(['Song 2', 'Song 1', 'Song 3']);
    expect(bridge.calls.map((c) => c.cmd).slice(-3)).toEqual(['move_in_playlist', 'playlist_tracks', 'list_playlists']);
    expect(toastTexts()).toEqual([]);

    bridge.answer('remove_from_playlist', null);
    bridge.fail('playlist_tracks', 'querying playlist');
    await click(within(rows()[2]).getByLabelText('Remove from playlist'));
    expect(bridge.argsOf('remove_from_playlist')).toEqual([{ playlistId: 5, trackId: 3 }]);
    expect(toastTexts()).toEqual(['Removed from playlist']);
    expect(screen.getByText('No tracks')).toBeTruthy();
  });

  it('shows a track added from its own row menu, in the rows and the header', async () => {
    await open(plain(5, 'Road', 1), [track(1)]);
    bridge.answer('append_to_playlist', null);
    bridge.answer('list_playlists', [plain(5, 'Road', 2)]);
    bridge.answer('playlist_tracks', [track(1), track(2)]);
    fireEvent.contextMenu(rows()[0]);
    fireEvent.click(screen.getByRole('menuitem', { name: 'Add to playlist' }));
    await click(screen.getByRole('menuitem', { name: 'Road' }));
    expect(rows().map((r) => r.querySelector('.cv-track-title')?.textContent)).toEqual(['Song 1', 'Song 2']);
    expect(screen.getByText('2 tracks')).toBeTruthy();
  });

  it('exports through the save dialog and reports the count and path', async () => {
    await open(plain(5, 'Road Trip', 1), [track(1)]);
    bridge.answer('plugin:dialog|save', null);
    await click(button('Export'));
    expect(bridge.argsOf('plugin:dialog|save')).toEqual([
      { options: { title: 'Export playlist', defaultPath: 'Road Trip.m3u8', filters: [{ name: 'M3U playlist', extensions: ['m3u8', 'm3u'] }] } },
    ]);
    expect(bridge.argsOf('export_playlist_m3u')).toEqual([]);

    bridge.answer('plugin:dialog|save', '/lists/Road Trip.m3u8');
    bridge.answer('export_playlist_m3u', 1);
    await click(button('Export'));
    expect(bridge.argsOf('export_playlist_m3u')).toEqual([{ playlistId: 5, dest: '/lists/Road Trip.m3u8' }]);
    bridge.fail('export_playlist_m3u', 'Permission denied (os error 13)');
    await click(button('Export'));
    expect(toastTexts()).toEqual(['Exported 1 tracks to /lists/Road Trip.m3u8', 'Permission denied (os error 13)']);
  });

  it('renames on Enter with the trimmed name and closes on Escape without a call', async () => {
    await open(plain(5, 'Road', 0), []);
    bridge.answer('rename_playlist', null);
    fireEvent.click(button('Rename'));
    const input = screen.getByLabelText('Playlist name') as HTMLInputElement;
    expect([input.value, document.activeElement === input]).toEqual(['Road', true]);
    fireEvent.keyDown(input, { key: 'Escape' });
    expect(screen.queryByLabelText('Playlist name')).toBeNull();
    fireEvent.click(button('Rename'));
    fireEvent.change(screen.getByLabelText('Playlist name'), { target: { value: '  Trip  ' } });
    await act(async () => fireEvent.keyDown(screen.getByLabelText('Playlist name'), { key: 'Enter' }));
    await flush();
    expect(bridge.argsOf('rename_playlist')).toEqual([{ id: 5, name: 'Trip' }]);
    expect(toastTexts()).toEqual(['Playlist renamed']);
    expect(screen.queryByLabelText('Playlist name')).toBeNull();
  });

  it('deletes at once, reloads the list and goes home', async () => {
    const navigate = await open(plain(5, 'Road', 0), []);
    bridge.answer('delete_playlist', null);
    bridge.answer('list_playlists', []);
    await click(button('Delete'));
    expect(bridge.argsOf('delete_playlist')).toEqual([{ id: 5 }]);
    expect(toastTexts()).toEqual(['Playlist deleted']);
    expect(navigate).toHaveBeenCalledWith({ name: 'home' });
    expect(screen.getByText('Playlist not found.')).toBeTruthy();
  });

  it('edits a smart playlist stored with "any" and shows the tracks of the saved rules', async () => {
    await open(smart(7, 'Jazz', '{"match":"any","rules":[{"field":"genre","op":"contains","value":"jazz"}]}'), [track(1)]);
    // The header counts what the rules select, not the (empty) stored entries.
    expect(screen.getByText('1 track')).toBeTruthy();
    expect(screen.queryByLabelText('Move up')).toBeNull();
    expect(screen.queryByLabelText('Remove from playlist')).toBeNull();
    fireEvent.click(button('Edit rules'));
    const dialog = screen.getByRole('dialog', { name: 'Smart playlist' });
    expect((within(dialog).getByRole('combobox', { name: 'Match' }) as HTMLSelectElement).value).toBe('any');
    expect((within(dialog).getByLabelText('Rule value') as HTMLInputElement).value).toBe('jazz');
    bridge.answer('update_smart_playlist', null);
    bridge.answer('playlist_tracks', [track(8), track(9)]);
    await click(button('Save playlist'));
    expect(bridge.argsOf('update_smart_playlist')).toEqual([
      { id: 7, name: 'Jazz', rulesJson: '{"match":"any","rules":[{"field":"genre","op":"contains","value":"jazz"}]}' },
    ]);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(rows().map((r) => r.querySelector('.cv-track-title')?.textContent)).toEqual(['Song 8', 'Song 9']);
    expect(screen.getByText('2 tracks')).toBeTruthy();
  });

  it.each([
    { stored: '[{"field":"genre","op":"contains","value":"jazz"}]', values: ['jazz'] },
    { stored: 'not json', values: [''] },
  ])('opens the editor on "All rules" for stored $stored', async ({ stored, values }) => {
    await open(smart(7, 'Jazz', stored), []);
    fireEvent.click(button('Edit rules'));
    const dialog = screen.getByRole('dialog', { name: 'Smart playlist' });
    expect((within(dialog).getByRole('combobox', { name: 'Match' }) as HTMLSelectElement).value).toBe('all');
    expect(within(dialog).getAllByLabelText('Rule value').map((i) => (i as HTMLInputElement).value)).toEqual(values);
  });

  it('plays the shown list from the clicked row and the whole playlist from Play', async () => {
    await open(plain(5, 'Road', 2), [track(4), track(6)]);
    bridge.answer('set_queue_and_play', null);
    bridge.answer('play_playlist', null);
    fireEvent.doubleClick(rows()[1]);
    await click(button('Play'));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [4, 6], startIndex: 1 }]);
    expect(bridge.argsOf('play_playlist')).toEqual([{ playlistId: 5 }]);
  });

  it('shows only "Playlist not found." for an unknown id, still loading and reporting', async () => {
    bridge.fail('playlist_tracks', 'playlist 99 not found');
    await mount(<PlaylistView playlistId={99} navigate={() => {}} />);
    expect(document.querySelector('.cv-view')?.textContent).toBe('Playlist not found.');
    // Once on open, once more for the store's start-up reload.
    expect(bridge.argsOf('playlist_tracks')).toEqual([{ playlistId: 99 }, { playlistId: 99 }]);
    expect(new Set(toastTexts())).toEqual(new Set(['playlist 99 not found']));
  });
});
