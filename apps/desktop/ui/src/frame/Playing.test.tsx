import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { App } from '../App';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { answerStartup, flush, makeTrack, playerState } from '../test/fixtures';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
  answerStartup(bridge);
});
afterEach(() => bridge.uninstall());

// The Songs view of a long library while its first track plays.
async function playingSongs() {
  const tracks = Array.from({ length: 300 }, (_, i) => makeTrack({ id: i + 1, title: `Song ${String(i).padStart(3, '0')}`, path: `/m/${i}.mp3`, duration_ms: 30000 }));
  bridge.answer('all_tracks_paged', tracks);
  bridge.answer('get_player_state', playerState([1, 2, 3], 0, { state: 'playing', duration_secs: 30 }));
  render(<App />);
  await flush();
  fireEvent.click(screen.getAllByRole('button', { name: 'Songs' })[0]);
  await flush();
}

// The heights of each indicator's bars, drawn as background layers of its box.
const barHeights = (selector = '.cv-eq') =>
  [...document.querySelectorAll<HTMLElement>(selector)].map((e) =>
    e.style.backgroundSize
      .split(',')
      .map((size) => size.trim().split(' ')[1])
      .join(' '),
  );

// Every element a position report changed, named by the display it belongs to.
function watchChanges() {
  const changed = new Set<string>();
  const note = (records: MutationRecord[]) => {
    for (const r of records) {
      const el = r.target instanceof Element ? r.target : r.target.parentElement;
      const owner = el?.closest('.cv-playerbar-seek, .cv-playerbar-time, .cv-eq');
      changed.add(owner ? owner.className : (el?.className ?? '?'));
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(document.body, { subtree: true, childList: true, attributes: true, characterData: true });
  return async (secs: number) => {
    changed.clear();
    act(() => bridge.emit('player://event', { kind: 'position', secs, duration_secs: 30 }));
    await flush();
    note(observer.takeRecords());
    return [...changed].sort();
  };
}

it('a position report changes only what shows the position, and nothing within the second shown', async () => {
  await playingSongs();
  expect(document.querySelector('.cv-track-row.current [aria-label="Now playing"]')).toBeTruthy();
  const report = await watchChanges();
  const shown = ['cv-eq cv-eq-3', 'cv-eq cv-eq-4', 'cv-playerbar-time', 'cv-progress cv-playerbar-seek'];
  expect(await report(1.02)).toEqual(shown);
  expect(await report(1.49)).toEqual([]);
  expect(await report(2.03)).toEqual(shown);
  expect(document.querySelector('.cv-playerbar-time')?.textContent).toBe('0:02 / 0:30');
  // The bars step with the shown second, four sets of heights in turn.
  expect(barHeights()).toEqual(['60% 80% 30%', '60% 80% 30% 100%']);
});

it('a step of the bars changes only their box’s own style, so a row of the list lays nothing out', async () => {
  await playingSongs();
  const changes: string[] = [];
  const observer = new MutationObserver((records) => changes.push(...records.map((r) => `${r.type} ${r.attributeName ?? ''}`.trim())));
  for (const eq of document.querySelectorAll('.cv-eq')) observer.observe(eq, { subtree: true, childList: true, attributes: true, characterData: true });
  const before = barHeights();
  act(() => bridge.emit('player://event', { kind: 'position', secs: 1, duration_secs: 30 }));
  await flush();
  observer.disconnect();
  expect(barHeights()).not.toEqual(before);
  // Only the box's own style changes, and it holds no bars of its own: bars that changed height
  // laid out a row of the list in the frame where the player bar lays out its time, and the web
  // view repainted the whole window.
  expect(new Set(changes)).toEqual(new Set(['attributes style']));
  expect([...document.querySelectorAll('.cv-eq')].map((e) => e.childElementCount)).toEqual([0, 0]);
});

it('the indicators of the bar and the current row show only while playing', async () => {
  await playingSongs();
  const indicators = () => [...document.querySelectorAll<HTMLElement>('.cv-eq')].map((e) => [e.closest('.cv-playerbar') ? 'bar' : 'row', e.style.backgroundSize.split(',').length]);
  expect(indicators()).toEqual([
    ['row', 3],
    ['bar', 4],
  ]);
  act(() => bridge.emit('player://event', { kind: 'state_changed', state: 'paused' }));
  expect(indicators()).toEqual([]);
  expect(document.querySelector('.cv-track-row.current .cv-track-paused')).toBeTruthy();
});

it('the queue panel holds its current entry’s bars still while paused', async () => {
  await playingSongs();
  fireEvent.click(screen.getByLabelText('Show queue'));
  const heights = () => barHeights('.cv-queue-item.is-current .cv-eq')[0];
  act(() => bridge.emit('player://event', { kind: 'position', secs: 3.2, duration_secs: 30 }));
  expect(heights()).toBe('100% 30% 70%');
  act(() => bridge.emit('player://event', { kind: 'state_changed', state: 'paused' }));
  expect(heights()).toBe('35% 100% 55%');
});
