import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { useState, type ReactNode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { MbMatch, MbTrackChange } from '../../bridge/records';
import { ToastProvider } from '../../stores/toasts';
import { flush, toastTexts } from '../../test/fixtures';
import { Dialog } from '../Dialog';
import { ToastStack } from '../ToastStack';
import { AutoTagDialog } from './AutoTagDialog';
import { RenameDialog } from './RenameDialog';
import { TagEditorDialog } from './TagEditorDialog';

const inToasts = (ui: ReactNode) =>
  render(
    <ToastProvider>
      {ui}
      <ToastStack />
    </ToastProvider>,
  );

const loaded = {
  path: '/music/a.flac',
  title: 'Song',
  artist: 'Someone',
  album: null,
  album_artist: null,
  track_no: 3,
  disc_no: null,
  duration_ms: 1000,
  format: 'FLAC',
  year: null,
  genre: 'Jazz',
  art: [1, 2],
};

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

describe('tag editor dialog', () => {
  it('loads, sends all seven keys with emptied inputs as null, and closes on success', async () => {
    bridge.answer('tag_editor_load', loaded);
    bridge.answer('tag_editor_save', null);
    const onClose = vi.fn();
    inToasts(<TagEditorDialog trackId={4} title="Song" onClose={onClose} />);
    const dialog = screen.getByRole('dialog', { name: 'Edit tags' });
    expect(within(dialog).getByText('Loading tags…')).toBeTruthy();
    expect(within(dialog).getByRole('heading').textContent).toBe('Edit tags — Song');
    await flush();
    expect(bridge.argsOf('tag_editor_load')).toEqual([{ trackId: 4 }]);
    expect(within(dialog).getByText('Format: FLAC')).toBeTruthy();
    fireEvent.change(within(dialog).getByLabelText('Artist'), { target: { value: '' } });
    fireEvent.change(within(dialog).getByLabelText('Album'), { target: { value: 'New Album' } });
    fireEvent.change(within(dialog).getByLabelText('Track #'), { target: { value: '' } });
    fireEvent.change(within(dialog).getByLabelText('Year'), { target: { value: '1999' } });
    fireEvent.click(within(dialog).getByRole('button', { name: 'Save tags' }));
    expect(within(dialog).getByRole('button', { name: 'Saving…' })).toHaveProperty('disabled', true);
    await flush();
    expect(bridge.argsOf('tag_editor_save')).toEqual([
      {
        trackId: 4,
        fields: { title: 'Song', artist: null, album: 'New Album', album_artist: null, track_no: null, year: 1999, genre: 'Jazz' },
      },
    ]);
    expect(toastTexts()).toEqual(['Tags saved — library refreshed']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('stays at loading on a failed load and stays open on a failed save', async () => {
    bridge.fail('tag_editor_load', 'reading tags: opening /x: gone');
    const first = inToasts(<TagEditorDialog trackId={1} title="X" onClose={() => {}} />);
    await flush();
    expect(screen.getByText('Loading tags…')).toBeTruthy();
    expect(toastTexts()).toEqual(['reading tags: opening /x: gone']);
    first.unmount();

    bridge.answer('tag_editor_load', loaded);
    bridge.fail('tag_editor_save', 'writing tags: boom');
    const onClose = vi.fn();
    inToasts(<TagEditorDialog trackId={1} title="X" onClose={onClose} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Save tags' }));
    await flush();
    expect(toastTexts()).toContain('writing tags: boom');
    expect(screen.getByRole('button', { name: 'Save tags' })).toHaveProperty('disabled', false);
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('rename dialog', () => {
  const cases = [
    { kind: 'track' as const, cmd: 'track_rename', args: { trackId: 9, newName: 'New', mode: 'both' }, reply: null, toast: [] as string[] },
    { kind: 'album' as const, cmd: 'album_rename', args: { albumId: 9, newName: 'New', mode: 'both' }, reply: 1, toast: ['Renamed album — 1 track updated'] },
    { kind: 'artist' as const, cmd: 'artist_rename', args: { artistId: 9, newName: 'New' }, reply: 3, toast: ['Renamed artist — 3 tracks updated'] },
  ];
  for (const c of cases) {
    it(`renames a ${c.kind} with the trimmed name`, async () => {
      bridge.answer(c.cmd, c.reply);
      const onClose = vi.fn();
      inToasts(<RenameDialog kind={c.kind} id={9} name="Old" onClose={onClose} />);
      const dialog = screen.getByRole('dialog', { name: `Rename ${c.kind}` });
      expect(within(dialog).queryAllByRole('radio').length).toBe(c.kind === 'artist' ? 0 : 3);
      fireEvent.change(within(dialog).getByLabelText('New name'), { target: { value: '  New  ' } });
      fireEvent.click(within(dialog).getByRole('button', { name: 'Rename' }));
      await flush();
      expect(bridge.argsOf(c.cmd)).toEqual([c.args]);
      expect(toastTexts()).toEqual(c.toast);
      expect(onClose).toHaveBeenCalledTimes(1);
    });
  }

  it('opens with Both chosen, names the folder for albums, and shows a failure in place', async () => {
    bridge.fail('album_rename', '/music/New already exists');
    const onClose = vi.fn();
    inToasts(<RenameDialog kind="album" id={2} name="Old" onClose={onClose} />);
    expect((screen.getByRole('radio', { name: /^Both/ }) as HTMLInputElement).checked).toBe(true);
    fireEvent.click(screen.getByRole('radio', { name: /^Folder name/ }));
    expect(screen.getByText('Folder name only — rename on disk, tags stay')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('New name'), { target: { value: '   ' } });
    expect(screen.getByRole('button', { name: 'Rename' })).toHaveProperty('disabled', true);
    fireEvent.change(screen.getByLabelText('New name'), { target: { value: 'New' } });
    fireEvent.click(screen.getByRole('button', { name: 'Rename' }));
    await flush();
    expect(bridge.argsOf('album_rename')).toEqual([{ albumId: 2, newName: 'New', mode: 'filename' }]);
    expect(document.querySelector('.cv-wishlist-error')?.textContent).toBe('/music/New already exists');
    expect(toastTexts()).toEqual([]);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('editor fields', () => {
  // The editors' text and number fields are the app's own fields, like every other form's.
  it.each<{ name: string; ui: () => ReactNode; fields: string[] }>([
    { name: 'tag editor', ui: () => <TagEditorDialog trackId={4} title="Song" onClose={() => {}} />, fields: ['Title', 'Artist', 'Album', 'Album artist', 'Genre', 'Track #', 'Year'] },
    { name: 'rename dialog', ui: () => <RenameDialog kind="album" id={9} name="Old" onClose={() => {}} />, fields: ['New name'] },
  ])('the $name uses the field class on every input it types into', async ({ ui, fields }) => {
    bridge.answer('tag_editor_load', loaded);
    inToasts(ui());
    await flush();
    const dialog = screen.getByRole('dialog');
    const typed = [...dialog.querySelectorAll('input')].filter((i) => i.type === 'text' || i.type === 'number');
    expect(typed.map((i) => i.closest('label')?.querySelector('span')?.textContent)).toEqual(fields);
    expect(typed.filter((i) => !i.classList.contains('cv-input'))).toEqual([]);
  });
});

describe('auto-tag dialog', () => {
  const change = (id: number, title: string, artist = ''): MbTrackChange => ({
    track_id: id,
    local_title: `old ${title}`,
    suggested_title: title,
    local_artist: '',
    suggested_artist: artist,
  });
  const match = (changes: MbTrackChange[], year: string | null = '1999'): MbMatch => ({
    release_title: 'Rel',
    release_artist: 'Band',
    release_year: year,
    changes,
    matched_tracks: 2,
    total_tracks: 3,
  });

  it('says when the tags already agree, without a year when there is none', async () => {
    bridge.answer('mb_match_album', match([], null));
    const onClose = vi.fn();
    inToasts(<AutoTagDialog albumId={5} title="Alb" onClose={onClose} />);
    expect(screen.getByText('Matching against MusicBrainz…')).toBeTruthy();
    await flush();
    expect(bridge.argsOf('mb_match_album')).toEqual([{ albumId: 5 }]);
    expect(screen.getByText('Best match: “Rel” by Band — 2/3 tracks matched, but the tags already agree. Nothing to fix.')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Done' }));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('ticks by track id and sends the ticked changes in the reply order', async () => {
    const changes = [change(1, 'A'), change(2, 'B', 'X'), change(1, 'A2')];
    bridge.answer('mb_match_album', match(changes));
    bridge.answer('mb_apply_album', 1);
    const onClose = vi.fn();
    inToasts(<AutoTagDialog albumId={5} title="Alb" onClose={onClose} />);
    await flush();
    expect(screen.getByRole('dialog', { name: 'Auto-tag album' })).toBeTruthy();
    expect(screen.getByText('Best match: “Rel” by Band (1999) — 2/3 tracks matched. Check the fixes to apply:')).toBeTruthy();
    expect(screen.getAllByText('—').length).toBe(5);
    expect(screen.getByRole('button', { name: 'Apply 2 fixes' })).toBeTruthy();
    const boxes = screen.getAllByRole('checkbox') as HTMLInputElement[];
    fireEvent.click(boxes[1]);
    expect(boxes.map((b) => b.checked)).toEqual([true, false, true]);
    fireEvent.click(boxes[0]);
    expect(screen.getByRole('button', { name: 'Apply 0 fixes' })).toHaveProperty('disabled', true);
    fireEvent.click(boxes[2]);
    fireEvent.click(screen.getByRole('button', { name: 'Apply 1 fix' }));
    expect(screen.getByRole('button', { name: 'Writing tags…' })).toHaveProperty('disabled', true);
    await flush();
    expect(bridge.argsOf('mb_apply_album')).toEqual([{ changes: [changes[0], changes[2]] }]);
    expect(toastTexts()).toEqual(['Applied 1 tag fix — library refreshed']);
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it('keeps the table after a failed apply and the matching line after a failed match', async () => {
    bridge.answer('mb_match_album', match([change(1, 'A')]));
    bridge.fail('mb_apply_album', 'writing tags on /a.flac: boom');
    const view = inToasts(<AutoTagDialog albumId={5} title="Alb" onClose={() => {}} />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Apply 1 fix' }));
    await flush();
    expect(toastTexts()).toEqual(['writing tags on /a.flac: boom']);
    expect(screen.getByRole('button', { name: 'Apply 1 fix' })).toHaveProperty('disabled', false);
    view.unmount();

    // A failed match says so in place of the waiting line, and the dialog can be closed.
    bridge.fail('mb_match_album', 'no release found');
    const onClose = vi.fn();
    inToasts(<AutoTagDialog albumId={5} title="Alb" onClose={onClose} />);
    await flush();
    expect(screen.queryByText('Matching against MusicBrainz…')).toBeNull();
    expect(screen.getByRole('alert').textContent).toBe('Matching failed: no release found');
    expect(toastTexts()).toContain('no release found');
    fireEvent.click(screen.getByText('Close'));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('dialog focus', () => {
  // A row with the button that opens the dialog; the dialog's field takes the focus, as the
  // rename dialog's does. `dropOpener` takes the button away while the dialog is open.
  function Harness({ dropOpener = false, onClosed }: { dropOpener?: boolean; onClosed?: () => void }) {
    const [open, setOpen] = useState(false);
    return (
      <>
        <div role="row" tabIndex={-1} data-testid="row">
          {!(open && dropOpener) && (
            <button type="button" onClick={() => setOpen(true)}>
              Open
            </button>
          )}
        </div>
        <button type="button">Elsewhere</button>
        {open && (
          <Dialog
            title="Test"
            onClose={() => {
              onClosed?.();
              setOpen(false);
            }}
          >
            <input aria-label="Field" autoFocus />
          </Dialog>
        )}
      </>
    );
  }

  it.each<{ name: string; dropOpener?: boolean; onClosed?: () => void; want: () => HTMLElement }>([
    { name: 'the button that opened it', want: () => screen.getByRole('button', { name: 'Open' }) },
    { name: 'the row of an opener that is gone', dropOpener: true, want: () => screen.getByTestId('row') },
    {
      name: 'where the caller put the focus on close',
      onClosed: () => screen.getByRole('button', { name: 'Elsewhere' }).focus(),
      want: () => screen.getByRole('button', { name: 'Elsewhere' }),
    },
  ])('gives the focus back on Escape to $name', ({ dropOpener, onClosed, want }) => {
    render(<Harness dropOpener={dropOpener} onClosed={onClosed} />);
    const open = screen.getByRole('button', { name: 'Open' });
    open.focus();
    fireEvent.click(open);
    expect(document.activeElement).toBe(screen.getByLabelText('Field'));
    act(() => void fireEvent.keyDown(window, { key: 'Escape' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(document.activeElement).toBe(want());
  });
});
