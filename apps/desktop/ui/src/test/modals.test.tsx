// Every modal of the page holds the focus as the modal dialog pattern has it: the focus goes
// inside when it opens, Tab and Shift+Tab go round inside it (also when Shift+Tab comes with
// the key "Unidentified", as the web view sends it), Escape closes it and the focus goes back
// to the button that opened it.
import { act, fireEvent, screen, within, type BoundFunctions, type queries } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import type { MbTrackChange } from '../bridge/records';
import { AutoTagDialog } from '../components/dialogs/AutoTagDialog';
import { RenameDialog } from '../components/dialogs/RenameDialog';
import { TagEditorDialog } from '../components/dialogs/TagEditorDialog';
import { OrganizeDialog } from '../components/organize/OrganizeDialog';
import { DeleteDialog, MoveDialog } from '../features/downloads/InboxDialogs';
import { SmartPlaylistEditor } from '../features/playlists/SmartPlaylistEditor';
import { QueuePanel } from '../features/player/QueuePanel';
import { QuickSearch } from '../features/search/QuickSearch';
import { answerStartup, flush, renderInStores } from './fixtures';

type Within = BoundFunctions<typeof queries>;

const change = (id: number, title: string): MbTrackChange => ({ track_id: id, local_title: `old ${title}`, suggested_title: title, local_artist: '', suggested_artist: '' });

interface Case {
  name: string;
  label: string;
  ui: (close: () => void) => ReactNode;
  /** Every Tab stop of the open dialog, in order. */
  stops: (d: Within) => HTMLElement[];
  /** Which of them has the focus once the dialog has opened. */
  start: number;
}

const button = (name: string | RegExp) => (d: Within) => d.getByRole('button', { name });
const close = button('Close');

const cases: Case[] = [
  {
    name: 'tag editor',
    label: 'Edit tags',
    ui: (onClose) => <TagEditorDialog trackId={4} title="Song" onClose={onClose} />,
    stops: (d) => [close(d), ...['Title', 'Artist', 'Album', 'Album artist', 'Genre', 'Track #', 'Year'].map((l) => d.getByLabelText(l)), button('Cancel')(d), button('Save tags')(d)],
    start: 1,
  },
  {
    name: 'rename dialog',
    label: 'Rename album',
    ui: (onClose) => <RenameDialog kind="album" id={2} name="Old" onClose={onClose} />,
    // One stop for the radio group: its chosen button.
    stops: (d) => [close(d), d.getByLabelText('New name'), d.getByRole('radio', { name: /^Both/ }), button('Cancel')(d), button('Rename')(d)],
    start: 1,
  },
  {
    name: 'auto-tag dialog',
    label: 'Auto-tag album',
    ui: (onClose) => <AutoTagDialog albumId={5} title="Alb" onClose={onClose} />,
    stops: (d) => [close(d), d.getByLabelText('Apply fix for old A'), d.getByLabelText('Apply fix for old B'), button('Cancel')(d), button('Apply 2 fixes')(d)],
    start: 4,
  },
  {
    name: 'organise dialog',
    label: 'Organize files',
    ui: (onClose) => <OrganizeDialog onClose={onClose} />,
    // "Apply 0 moves" is disabled, so no stop.
    stops: (d) => [close(d), d.getByLabelText('Pattern'), button('Preview')(d), button('Cancel')(d)],
    start: 1,
  },
  {
    name: 'smart-playlist editor',
    label: 'Smart playlist',
    ui: (onClose) => <SmartPlaylistEditor onClose={onClose} />,
    stops: (d) => [
      close(d),
      d.getByLabelText('Playlist name'),
      d.getByRole('combobox', { name: 'Match' }),
      d.getByLabelText('Rule field'),
      d.getByLabelText('Rule operator'),
      d.getByLabelText('Rule value'),
      button('Remove rule')(d),
      button('Add rule')(d),
      button('Cancel')(d),
      button('Save playlist')(d),
    ],
    start: 1,
  },
  {
    name: 'delete confirmation',
    label: 'Delete 2 downloads?',
    ui: (onClose) => <DeleteDialog ids={[1, 2]} onClose={onClose} onDone={onClose} />,
    // No field: the default button, the one that keeps the files recoverable.
    stops: (d) => [close(d), button('Cancel')(d), button('Delete permanently')(d), button('Move to Trash')(d)],
    start: 3,
  },
  {
    name: 'move confirmation',
    label: 'Move 1 download',
    ui: (onClose) => <MoveDialog ids={[1]} onClose={onClose} onDone={onClose} />,
    stops: (d) => [close(d), d.getByLabelText('Destination'), button('Browse…')(d), d.getByRole('checkbox'), button('Cancel')(d), button('Move 1 file')(d)],
    start: 1,
  },
  {
    name: 'quick search',
    label: 'Search',
    ui: (onClose) => <QuickSearch open navigate={() => {}} onClose={onClose} />,
    stops: (d) => [d.getByRole('textbox', { name: 'Search your library' })],
    start: 0,
  },
];

function Opener({ ui }: { ui: (close: () => void) => ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && ui(() => setOpen(false))}
    </>
  );
}

const press = (key: Record<string, unknown>) => act(() => void fireEvent.keyDown(document.activeElement ?? document.body, key));

describe('modal dialogs', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    bridge.answer('tag_editor_load', { path: '/m/a.flac', title: 'Song', artist: null, album: null, album_artist: null, track_no: null, year: null, genre: null, format: 'FLAC' });
    bridge.answer('mb_match_album', { release_title: 'R', release_artist: 'B', release_year: null, changes: [change(1, 'A'), change(2, 'B')], matched_tracks: 2, total_tracks: 2 });
    bridge.answer('search_history', []);
  });
  afterEach(() => bridge.uninstall());

  const tabs = [
    { name: 'Tab', forward: { key: 'Tab', code: 'Tab' }, back: { key: 'Tab', code: 'Tab', shiftKey: true } },
    { name: 'Unidentified', forward: { key: 'Unidentified', code: 'Tab' }, back: { key: 'Unidentified', code: 'Tab', shiftKey: true } },
  ];

  it.each(cases)('the $name takes the focus, keeps it inside on Tab and Shift+Tab, closes on Escape and gives it back', async ({ label, ui, stops, start }) => {
    renderInStores(<Opener ui={ui} />);
    await flush();
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    await flush();
    const dialog = screen.getByRole('dialog', { name: label });
    const order = stops(within(dialog));
    expect(document.activeElement).toBe(order[start]);

    for (const { name, forward, back } of tabs) {
      // Once round each way from the first stop, past both ends.
      order[0].focus();
      const ahead: Element[] = [];
      for (let i = 0; i < order.length; i++) {
        press(forward);
        ahead.push(document.activeElement!);
      }
      expect(ahead, `forward with ${name}`).toEqual([...order.slice(1), order[0]]);
      const behind: Element[] = [];
      for (let i = 0; i < order.length; i++) {
        press(back);
        behind.push(document.activeElement!);
      }
      expect(behind, `back with ${name}`).toEqual([...order].reverse());
    }

    press({ key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(opener);
  });

  it('holds the focus in the box while the content loads, then gives it to the first field; a Tab meanwhile stays inside', async () => {
    let answer: (tags: unknown) => void = () => {};
    bridge.answer('tag_editor_load', () => new Promise((resolve) => (answer = resolve)));
    renderInStores(<Opener ui={(onClose) => <TagEditorDialog trackId={4} title="Song" onClose={onClose} />} />);
    await flush();
    const opener = screen.getByRole('button', { name: 'Open' });
    opener.focus();
    fireEvent.click(opener);
    await flush();
    const dialog = screen.getByRole('dialog', { name: 'Edit tags' });
    expect(document.activeElement).toBe(dialog);
    press({ key: 'Tab', code: 'Tab', shiftKey: true });
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Close' }));
    // The close button is the user's choice now: the loaded fields leave it there.
    answer({ path: '/m/a.flac', title: 'Song', format: 'FLAC' });
    await flush();
    expect(document.activeElement).toBe(within(dialog).getByRole('button', { name: 'Close' }));

    press({ key: 'Escape' });
    fireEvent.click(opener);
    await flush();
    expect(document.activeElement).toBe(screen.getByRole('dialog', { name: 'Edit tags' }));
    answer({ path: '/m/a.flac', title: 'Song', format: 'FLAC' });
    await flush();
    expect(document.activeElement).toBe(screen.getByLabelText('Title'));
  });

  it('answers the keys in the topmost of two open modals only, and tells the window each change of the modal layer', async () => {
    renderInStores(
      <Opener
        ui={(onClose) => (
          <>
            <RenameDialog kind="artist" id={1} name="Old" onClose={onClose} />
            <Opener ui={(closeSearch) => <QuickSearch open navigate={() => {}} onClose={closeSearch} />} />
          </>
        )}
      />,
    );
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Open' }));
    await flush();
    const layer = () => bridge.argsOf('plugin:window|modal').map((a) => a.open);
    expect(layer()).toEqual([true]);
    const inner = screen.getAllByRole('button', { name: 'Open' })[1];
    inner.focus();
    fireEvent.click(inner);
    await flush();
    const input = screen.getByRole('textbox', { name: 'Search your library' });
    expect(document.activeElement).toBe(input);
    press({ key: 'Tab', code: 'Tab' });
    expect(document.activeElement).toBe(input);
    press({ key: 'Escape' });
    expect(screen.queryByRole('dialog', { name: 'Search' })).toBeNull();
    expect(screen.getByRole('dialog', { name: 'Rename artist' })).toBeTruthy();
    expect(document.activeElement).toBe(inner);
    press({ key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(layer()).toEqual([true, true, true, false]);
  });

  it('closes a modal opened over a panel on Escape, and the panel only on the next', async () => {
    renderInStores(
      <>
        <Opener ui={(closeQueue) => <QueuePanel open onClose={closeQueue} />} />
        <Opener ui={(closeSearch) => <QuickSearch open navigate={() => {}} onClose={closeSearch} />} />
      </>,
    );
    await flush();
    const [queueButton, searchButton] = screen.getAllByRole('button', { name: 'Open' });
    fireEvent.click(queueButton);
    await flush();
    searchButton.focus();
    fireEvent.click(searchButton);
    await flush();
    const shown = () => ['Play queue', 'Search'].map((name) => screen.queryByRole('dialog', { name }) !== null);
    expect(shown()).toEqual([true, true]);
    press({ key: 'Escape' });
    expect(shown()).toEqual([true, false]);
    expect(document.activeElement).toBe(searchButton);
    press({ key: 'Escape' });
    expect(shown()).toEqual([false, false]);
  });
});
