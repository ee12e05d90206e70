import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { DuplicateGroup } from '../../bridge/records';
import { answerStartup, flush, toastKinds, toastTexts } from '../../test/fixtures';
import { bestRow } from './DuplicatesView';
import { showRoute, track } from './harness';

const MB = 1_000_000;
const mp3 = track(1, { path: '/m/a/Song.mp3', format: 'MP3', bitrate_kbps: 320, file_size: 9 * MB });
const flac = track(2, { path: '/m/b/Song.flac', format: 'FLAC', bitrate_kbps: 900, file_size: 30 * MB });
const small = track(3, { path: '/m/c/Song.mp3', format: 'MP3', bitrate_kbps: 128, file_size: 3 * MB });

describe('duplicates view', () => {
  let bridge: FakeBridge;
  let groups: DuplicateGroup[];
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    groups = [{ title: 'Song', artist: null, tracks: [mp3, flac, small] }];
    bridge.answer('duplicates', () => groups);
  });
  afterEach(() => bridge.uninstall());

  const radio = (path: string) => screen.getByRole('radio', { name: path }) as HTMLInputElement;

  it('shows the hint, the card and the best copy preselected', async () => {
    groups.push({ title: 'Other', artist: 'Band', tracks: [track(7, { format: 'MP3' }), track(8, { format: 'MP3' })] });
    showRoute('duplicates');
    await flush();
    expect(document.querySelector('.cv-dupe-hint')?.textContent).toBe(
      '2 groups · 3 extra copys — pick the keeper per group (best quality is preselected) and remove the rest from the library. Files stay on disk.',
    );
    expect(screen.getByText('Unknown artist')).toBeTruthy();
    expect(radio('/m/b/Song.flac').checked).toBe(true);
    expect(document.querySelector('.cv-dupe-best .cv-dupe-path')?.textContent).toBe('/m/b/Song.flac');
    expect(screen.getByRole('button', { name: 'Remove 2 others' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Remove 1 other' })).toBeTruthy();
    expect(screen.getAllByText('Lossless')).toHaveLength(1);
    expect(screen.getByText('320 kbps')).toBeTruthy();
  });

  it.each([
    { keep: null, sent: [1, 3], toast: 'Removed 2 duplicates from the library (files kept)' },
    { keep: '/m/a/Song.mp3', sent: [2, 3], toast: 'Removed 2 duplicates from the library (files kept)' },
  ])('removes all but the keeper ($keep) and reloads', async ({ keep, sent, toast }) => {
    bridge.answer('bulk_delete_from_library', (a) => {
      groups = [];
      return (a.trackIds as number[]).length;
    });
    showRoute('duplicates');
    await flush();
    if (keep) fireEvent.click(radio(keep));
    const asked = bridge.argsOf('duplicates').length;
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Remove 2 others' })));
    await flush();
    expect(bridge.argsOf('bulk_delete_from_library')).toEqual([{ trackIds: sent }]);
    expect(toastTexts()).toContain(toast);
    expect(bridge.argsOf('duplicates').length).toBe(asked + 1);
    expect(screen.getByText('No duplicates found')).toBeTruthy();
  });

  it('a failed removal shows its text, keeps the card and does not reload', async () => {
    bridge.fail('bulk_delete_from_library', 'deleting track');
    showRoute('duplicates');
    await flush();
    const asked = bridge.argsOf('duplicates').length;
    const button = screen.getByRole('button', { name: 'Remove 2 others' }) as HTMLButtonElement;
    await act(async () => fireEvent.click(button));
    await flush();
    expect(toastTexts()).toEqual(['deleting track']);
    expect(toastKinds()).toEqual(['error']);
    expect(bridge.argsOf('duplicates').length).toBe(asked);
    expect(button.disabled).toBe(false);
  });

  it('keeps the chosen copy when a reload puts a new copy in front of it', async () => {
    bridge.answer('bulk_delete_from_library', 1);
    groups = [{ title: 'Song', artist: null, tracks: [mp3, small] }];
    showRoute('duplicates');
    await flush();
    fireEvent.click(radio('/m/c/Song.mp3'));
    groups = [{ title: 'Song', artist: null, tracks: [mp3, track(4, { path: '/m/0/Song.mp3' }), small] }];
    await act(async () => bridge.emit('library://changed'));
    await flush();
    expect(radio('/m/c/Song.mp3').checked).toBe(true);
  });

  it.each([
    { label: 'failure', fail: true },
    { label: 'empty answer', fail: false },
  ])('$label shows the empty state after the waiting text', async ({ fail }) => {
    if (fail) bridge.fail('duplicates', 'querying duplicates');
    else groups = [];
    showRoute('duplicates');
    expect(screen.getByText('Scanning for duplicates…')).toBeTruthy();
    await flush();
    expect(screen.getByText('No duplicates found')).toBeTruthy();
    expect(toastTexts()).toEqual([]);
  });

  it.each([
    { name: 'lossless wins', rows: [mp3, flac], best: 1 },
    { name: 'a tie keeps the first', rows: [mp3, { ...mp3, id: 9 }], best: 0 },
    { name: 'size counts at most 500', rows: [track(1, { format: 'mp3', bitrate_kbps: 400, file_size: 900 * MB }), track(2, { format: 'wv' })], best: 1 },
    { name: 'a missing bitrate counts 0', rows: [track(1, { format: 'MP3', bitrate_kbps: null, file_size: 0 }), track(2, { format: 'MP3', bitrate_kbps: 1 })], best: 1 },
  ])('best row: $name', ({ rows, best }) => {
    expect(bestRow(rows)).toBe(best);
  });
});
