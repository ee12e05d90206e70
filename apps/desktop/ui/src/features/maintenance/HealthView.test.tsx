import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { LibraryIssue } from '../../bridge/records';
import { answerStartup, flush, toastTexts } from '../../test/fixtures';
import { answerPlay, deferred, showRoute } from './harness';

const KINDS: Record<string, [string, string]> = {
  missing_artist: ['Missing artist', 'no artist tag'],
  missing_year: ['Missing year', 'no year tag'],
  missing_genre: ['Missing genre', 'no genre tag'],
};
let nextId = 1;
const issues = (kind: string, n: number): LibraryIssue[] =>
  Array.from({ length: n }, () => {
    const id = nextId++;
    return { kind, label: KINDS[kind][0], track_id: id, title: `Song ${id}`, artist: id % 2 ? 'Band' : null, detail: KINDS[kind][1] };
  });

describe('health view', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    nextId = 1;
    bridge = installFakeBridge();
    answerStartup(bridge);
  });
  afterEach(() => bridge.uninstall());

  const chips = () => [...document.querySelectorAll('.cv-health-chip')].map((c) => c.textContent);
  const sections = () => screen.queryAllByRole('region').map((r) => r.getAttribute('aria-label'));

  it('groups by kind, largest first, filters by chip and plays one track alone', async () => {
    // Report order: artist (2), year (5), genre (3).
    bridge.answer('library_issues', [...issues('missing_artist', 2), ...issues('missing_year', 5), ...issues('missing_genre', 3)]);
    answerPlay(bridge);
    showRoute('health');
    await flush();
    expect(chips()).toEqual(['Missing year · 5', 'Missing genre · 3', 'Missing artist · 2']);
    expect(sections()).toEqual(['Missing year', 'Missing genre', 'Missing artist']);
    const genre = within(screen.getByRole('region', { name: 'Missing genre' }));
    expect(genre.getByRole('heading').textContent).toBe('Missing genre — no genre tag');
    expect(genre.getByText('3 tracks')).toBeTruthy();
    expect(genre.getAllByRole('row').slice(1).map((r) => r.querySelector('.cv-track-title')?.textContent)).toEqual(['Song 8', 'Song 9', 'Song 10']);
    // The report has no durations: none is shown rather than a made-up 0:00.
    expect(genre.queryByText('Duration')).toBeNull();
    expect(genre.queryByText('0:00')).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Missing genre · 3' }));
    expect(sections()).toEqual(['Missing genre']);
    expect(chips()).toContain('Clear filter');
    fireEvent.click(screen.getByRole('button', { name: 'Missing genre · 3' }));
    expect(sections()).toHaveLength(3);
    expect(chips()).not.toContain('Clear filter');

    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Play Song 9' })));
    await flush();
    expect(bridge.argsOf('set_queue_and_play')).toEqual([{ trackIds: [9] }]);
  });

  it.each([
    { label: 'an empty report', reply: [], text: 'Your library is in great shape' },
    { label: 'a failure', reply: null, text: 'database is locked' },
  ])('$label shows $text after the waiting text', async ({ reply, text }) => {
    if (reply) bridge.answer('library_issues', reply);
    else bridge.fail('library_issues', 'database is locked');
    showRoute('health');
    expect(screen.getByText('Analyzing your library…')).toBeTruthy();
    await flush();
    expect(screen.getByText(text)).toBeTruthy();
    if (!reply) expect(screen.queryByText('Your library is in great shape')).toBeNull();
    expect(toastTexts()).toEqual([]);
  });

  it.each([
    { label: 'stale report', stale: 'report' },
    { label: 'stale failure', stale: 'failure' },
  ])('an older answer arriving last is dropped ($label)', async ({ stale }) => {
    const pending: ReturnType<typeof deferred<LibraryIssue[]>>[] = [];
    bridge.answer('library_issues', () => {
      const d = deferred<LibraryIssue[]>();
      pending.push(d);
      return d.promise;
    });
    showRoute('health');
    await flush();
    await act(async () => bridge.emit('library://changed'));
    await flush();
    expect(pending.length).toBeGreaterThanOrEqual(2);
    const newest = pending[pending.length - 1];
    await act(async () => newest.resolve(issues('missing_year', 1)));
    for (const older of pending.slice(0, -1)) {
      await act(async () => (stale === 'report' ? older.resolve(issues('missing_genre', 4)) : older.reject('database is locked')));
    }
    await flush();
    expect(chips()).toEqual(['Missing year · 1']);
    expect(screen.queryByText('database is locked')).toBeNull();
  });

  it('keeps the previous report while a reload runs, then replaces it with a failure', async () => {
    bridge.answer('library_issues', issues('missing_year', 2));
    showRoute('health');
    await flush();
    const reload = deferred<LibraryIssue[]>();
    bridge.answer('library_issues', () => reload.promise);
    await act(async () => bridge.emit('library://changed'));
    await flush();
    expect(chips()).toEqual(['Missing year · 2']);
    await act(async () => reload.reject('disk I/O error'));
    await flush();
    expect(screen.getByText('disk I/O error')).toBeTruthy();
    expect(chips()).toEqual([]);
  });
});
