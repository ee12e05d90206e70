import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { OrganizeChange } from '../../bridge/records';
import { SlskProvider } from '../../stores/slsk';
import { answerStartup, config, flush, renderInStores, toastKinds, toastTexts } from '../../test/fixtures';
import { SettingsView } from './SettingsView';

const DEFAULT = '%albumartist%/%album%/%track% - %title%';
const change = (id: number, error: string | null = null, to = `/music/B/${id}.flac`): OrganizeChange => ({ track_id: id, from: `/music/a/${id}.flac`, to, error });

describe('organise dialog', () => {
  let bridge: FakeBridge;
  let preview: OrganizeChange[];
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge, config({ organize: { pattern: '%artist%/%title%', auto_organize_downloads: true } }));
    preview = [change(1), change(2, 'already in place'), change(3, 'outside the configured music folders', ''), change(4)];
    bridge.answer('organize_preview', () => preview);
    bridge.answer('organize_apply', (a) => ({ moved: (a.changes as unknown[]).length, failed: [] }));
    bridge.answer('set_organize_config', null);
  });
  afterEach(() => bridge.uninstall());

  const open = async () => {
    renderInStores(
      <SlskProvider>
        <SettingsView />
      </SlskProvider>,
    );
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Organize files…' }));
    await flush();
  };
  const dialog = () => within(screen.getByRole('dialog', { name: 'Organize files' }));
  const field = () => dialog().getByRole('textbox', { name: 'Pattern' }) as HTMLInputElement;
  const runPreview = async () => {
    fireEvent.click(dialog().getByRole('button', { name: 'Preview' }));
    await flush();
  };

  it.each([
    { saved: '%artist%/%title%', shown: '%artist%/%title%' },
    { saved: '', shown: DEFAULT },
    { saved: null, shown: DEFAULT },
  ])('opens from the Library card with the saved pattern $saved', async ({ saved, shown }) => {
    if (saved === null) bridge.fail('get_config', 'reading config');
    else bridge.answer('get_config', config({ organize: { pattern: saved, auto_organize_downloads: false } }));
    await open();
    expect(dialog().getByText(/^Rename and move your files on disk\. Placeholders:/).textContent).toBe(
      'Rename and move your files on disk. Placeholders: %albumartist% %album% %artist% %track% %title% %year%. Nothing is changed until you hit Apply.',
    );
    expect(field().value).toBe(shown);
    expect(dialog().getByRole('button', { name: 'Apply 0 moves' })).toHaveProperty('disabled', true);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('previews on Enter, marks error rows and counts movable and skipped entries', async () => {
    await open();
    fireEvent.change(field(), { target: { value: '%title%' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    await flush();
    expect(bridge.argsOf('organize_preview')).toEqual([{ pattern: '%title%' }]);
    expect(dialog().getByText('2 files will move · 2 skipped')).toBeTruthy();
    const rows = dialog().getAllByRole('row').slice(1);
    expect(rows.map((r) => r.textContent)).toEqual([
      '/music/a/1.flac/music/B/1.flac',
      '/music/a/2.flac⚠ already in place',
      '/music/a/3.flac⚠ outside the configured music folders',
      '/music/a/4.flac/music/B/4.flac',
    ]);
    expect(rows[1].className).toBe('cv-organize-error');
    expect(rows[1].getAttribute('title')).toBe('already in place');
    expect(dialog().getByRole('button', { name: 'Apply 2 moves' })).toHaveProperty('disabled', false);
  });

  it.each([
    { n: 1000, summary: '1,000 files will move · 0 skipped', button: 'Apply 1,000 moves', rows: 300 },
    { n: 1, summary: '1 file will move · 0 skipped', button: 'Apply 1 move', rows: 1 },
  ])('shows at most 300 rows but counts all $n', async ({ n, summary, button, rows }) => {
    preview = Array.from({ length: n }, (_, i) => change(i + 1));
    await open();
    await runPreview();
    // Plain selectors: role queries over 300 rows are slow in the test document.
    expect(document.querySelector('.cv-organize-summary')?.textContent).toBe(summary);
    expect(document.querySelectorAll('.cv-organize-table tbody tr')).toHaveLength(rows);
    expect(document.querySelector('.cv-dl-dialog-actions .cv-btn-primary')?.textContent).toBe(button);
  });

  it('applies only movable entries, saves the pattern with the current switch, and offers Undo', async () => {
    let saved = '%artist%/%title%';
    bridge.answer('get_config', () => config({ organize: { pattern: saved, auto_organize_downloads: true } }));
    bridge.answer('set_organize_config', (a) => {
      saved = a.pattern as string;
      return null;
    });
    bridge.answer('organize_undo', 2);
    await open();
    fireEvent.change(field(), { target: { value: '%album%/%title%' } });
    await runPreview();
    fireEvent.click(dialog().getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(bridge.argsOf('organize_apply')).toEqual([{ changes: [change(1), change(4)] }]);
    expect(bridge.argsOf('set_organize_config')).toEqual([{ pattern: '%album%/%title%', autoOrganizeDownloads: true }]);
    expect(toastTexts()).toEqual(['Moved 2 files — library updated']);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole<HTMLInputElement>('textbox', { name: 'Organize pattern' }).value).toBe('%album%/%title%');
    fireEvent.click(screen.getByRole('button', { name: 'Undo' }));
    await flush();
    expect(bridge.argsOf('organize_undo')).toHaveLength(1);
    expect(toastTexts()).toContain('Undone — 2 files moved back');
  });

  it('a failed apply keeps the dialog and saves nothing; a failed save is ignored', async () => {
    bridge.fail('organize_apply', 'create /music/B: permission denied');
    await open();
    await runPreview();
    const apply = dialog().getByRole('button', { name: 'Apply 2 moves' });
    await act(async () => fireEvent.click(apply));
    await flush();
    expect(toastTexts()).toEqual(['create /music/B: permission denied']);
    expect(toastKinds()).toEqual(['error']);
    expect(bridge.argsOf('set_organize_config')).toEqual([]);
    expect(apply).toHaveProperty('disabled', false);
    bridge.answer('organize_apply', { moved: 2, failed: [] });
    bridge.fail('set_organize_config', 'set_organize_config is not built yet');
    await act(async () => fireEvent.click(apply));
    await flush();
    expect(toastTexts()).toContain('Moved 2 files — library updated');
    expect(toastTexts()).not.toContain('set_organize_config is not built yet');
    expect(screen.queryByRole('dialog')).toBeNull();
  });

  it('an apply that moves some files closes with the count and names what failed', async () => {
    bridge.answer('organize_apply', { moved: 1, failed: [change(4, 'create /music/B: permission denied')] });
    await open();
    await runPreview();
    fireEvent.click(dialog().getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(toastTexts()).toEqual(['Moved 1 file — library updated', '1 file could not be moved: create /music/B: permission denied']);
    expect(toastKinds()).toEqual(['success', 'error']);
    expect(bridge.argsOf('set_organize_config')).toHaveLength(1);
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(screen.getByRole('button', { name: 'Undo' })).toBeTruthy();
  });

  it('an apply that moves nothing keeps the dialog and marks the rows that failed', async () => {
    bridge.answer('organize_apply', { moved: 0, failed: [change(1, 'remove /music/a/1.flac: denied'), change(4, 'remove /music/a/4.flac: denied')] });
    await open();
    await runPreview();
    fireEvent.click(dialog().getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(toastTexts()).toEqual(['2 files could not be moved: remove /music/a/1.flac: denied']);
    expect(bridge.argsOf('set_organize_config')).toEqual([]);
    const rows = dialog().getAllByRole('row').slice(1);
    expect(rows[0].textContent).toBe('/music/a/1.flac⚠ remove /music/a/1.flac: denied');
    expect(rows[3].getAttribute('title')).toBe('remove /music/a/4.flac: denied');
    expect(dialog().getByRole('button', { name: 'Apply 0 moves' })).toHaveProperty('disabled', true);
  });

  it('a failed preview shows its text; "Moving…" while applying', async () => {
    bridge.fail('organize_preview', 'organize_preview is not built yet');
    await open();
    await runPreview();
    expect(toastTexts()).toEqual(['organize_preview is not built yet']);
    bridge.answer('organize_preview', () => preview);
    bridge.answer('organize_apply', () => new Promise(() => {}));
    await runPreview();
    fireEvent.click(dialog().getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(dialog().getByRole('button', { name: 'Moving…' })).toHaveProperty('disabled', true);
  });
});
