// End-to-end: files renamed while their album plays keep playing. With the album's first track
// playing (paused, so it cannot end while the dialogs are open), the next track's file is
// renamed from its menu and then the album's folder from the album page; the queue then holds
// the files' new places, and once resumed the next tracks play one after the other without a
// toast saying a file could not be opened.
// usage: node queue_moves.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); the
// tracks are written there with the ffmpeg program. Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { chooseMusicFolder, clickButton, clickLabel, dialogFolder, fill, playerState, runScenario, toasts, waitUntil, writeAlbum } from './webdriver.mjs';

const folder = dialogFolder('queue_moves');

const ARTIST = 'Salt Meadow';
const ALBUM = 'Low Country';
const TITLES = ['Alder Run', 'Brook Hollow', 'Cairn Light'];
const albumDir = join(folder, ARTIST, ALBUM);
const files = TITLES.map((title, i) => join(albumDir, `${i + 1} ${title}.flac`));
await writeAlbum(folder, { artist: ARTIST, album: ALBUM, titles: TITLES, options: (i) => ({ seconds: 4, frequency: 330 + 110 * i }) });

// The player's state once its queue (three entries) passes `check`.
async function queueWhen(session, check, what) {
  return waitUntil(
    async () => {
      const state = await playerState(session);
      return state.queue?.length === 3 && check(state.queue) ? state : null;
    },
    { what, intervalMs: 200 },
  );
}
const barTitle = (title) => `return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(title)}`;
const playButton = (label) => `return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === ${JSON.stringify(label)}`;

// Fills the open rename dialog, picks its mode by a click on the mode's label and confirms.
async function rename(session, name, mode) {
  await session.waitFor(`return !!document.querySelector('.cv-rename-dialog input')`, { what: 'the rename dialog' });
  assert.ok(await session.execute(fill('.cv-rename-dialog input', name)), 'the new name');
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-rename-mode')].find((m) => m.querySelector('input').value === ${JSON.stringify(mode)}) ?? null`), `the ${mode} mode`);
  await session.waitFor(`return document.querySelector('.cv-rename-mode.is-on input')?.value === ${JSON.stringify(mode)}`, { what: `the ${mode} mode chosen` });
  assert.ok(await session.click(`return document.querySelector('.cv-rename-dialog button[type="submit"]')`), 'the Rename button');
  await session.waitFor(`return !document.querySelector('.cv-rename-dialog')`, { what: 'the rename done' });
}

await runScenario('queue_moves', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`const s = document.querySelector('.cv-stats-row'); return s && s.textContent.includes('3 tracks') && !!document.querySelector('.cv-album-card');`, {
    what: 'the scanned library',
    timeoutMs: 60000,
  });
  assert.ok(await session.click(clickButton('Albums')), 'sidebar Albums');
  await session.waitFor(`return document.querySelector('.cv-album-card-title')?.textContent === ${JSON.stringify(ALBUM)}`, { what: 'the album card' });
  assert.ok(await session.click('return document.querySelector(".cv-album-card")'), 'the album card');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length === 3`, { what: 'the album page' });

  assert.ok(await session.click(clickButton('Play')), 'the album Play button');
  await session.waitFor(barTitle(TITLES[0]), { what: 'the first track playing' });
  await session.waitFor(playButton('Pause'), { what: 'the pause button' });
  assert.ok(await session.click(clickLabel('Pause')), 'pause');
  await session.waitFor(playButton('Play'), { what: 'paused' });

  // The next track's file gets another name (its tags stay).
  const second = `return document.querySelectorAll('.cv-track-row')[1]`;
  assert.ok(await session.hover(second), 'the pointer on the second row');
  assert.ok(await session.click(`return document.querySelectorAll('.cv-track-row')[1].querySelector('button[aria-label="Track menu"]')`), 'the second row menu');
  assert.ok(await session.click(`return [...document.querySelectorAll('[role="menuitem"]')].find((m) => m.textContent.trim() === 'Rename…') ?? null`), 'Rename…');
  await rename(session, 'Brook Hollow (take 2)', 'filename');
  assert.ok(!existsSync(files[1]), 'the renamed file has left its old place');
  let state = await queueWhen(session, (q) => q[1].path !== files[1], 'the queue following the renamed file');
  assert.ok(existsSync(state.queue[1].path), `the queued file is there: ${state.queue[1].path}`);

  // Then the album's folder, which holds the playing track as well.
  assert.ok(await session.click(clickButton('Rename album…')), 'Rename album…');
  await rename(session, 'Low Country (remaster)', 'filename');
  assert.ok(!existsSync(albumDir), 'the album folder has its new name');
  state = await queueWhen(session, (q) => dirname(q[0].path) !== albumDir, 'the queue following the renamed folder');
  const movedTo = dirname(state.queue[0].path);
  for (const [i, entry] of state.queue.entries()) {
    assert.equal(dirname(entry.path), movedTo, `queue entry ${i} is in the renamed folder`);
    assert.ok(existsSync(entry.path), `queue entry ${i} is there: ${entry.path}`);
  }

  // Resumed, the next tracks play from their new places.
  assert.ok(await session.click(clickLabel('Play')), 'resume');
  await session.waitFor(barTitle(TITLES[1]), { what: 'the renamed second track playing' });
  await session.waitFor(barTitle(TITLES[2]), { what: 'the third track playing from the renamed folder' });
  assert.deepEqual((await session.execute(toasts)).filter((t) => /could not|failed/i.test(t)), [], 'no toast about a file that failed to open');
});
