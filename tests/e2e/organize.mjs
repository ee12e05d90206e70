// End-to-end: the organiser on a generated library of untidy folders. Organising moves every
// track into the pattern's layout, takes each album's cover image along and leaves no empty
// folder behind; once the toast has gone, the organise dialog still undoes it, and the undo
// too leaves the music folder as it was, with no empty folder.
// usage: node organize.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<music folder>"]}).
// Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { mkdir, readdir, readFile, rm, writeFile } from 'node:fs/promises';
import { join, relative } from 'node:path';
import { chooseMusicFolder, clickButton, dialogFolder, runScenario, scenarioArgs, toasts, writeTrack } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const folder = dialogFolder('organize');

await rm(folder, { recursive: true, force: true });
const lanterns = { artist: 'The Lanterns', album_artist: 'The Lanterns', album: 'Tidal Glass' };
const owls = { artist: 'Night Owls', album_artist: 'Night Owls', album: 'Late Set' };
const untidy = {
  'incoming/mixed/1 Harbour Lights.flac': { ...lanterns, title: 'Harbour Lights', track: 1 },
  'incoming/mixed/2 Paper Moon.flac': { ...lanterns, title: 'Paper Moon', track: 2 },
  'old/Night Owls - Late Set/disc/1 Blue Hour.flac': { ...owls, title: 'Blue Hour', track: 1 },
  'old/Night Owls - Late Set/disc/2 Velvet Rain.flac': { ...owls, title: 'Velvet Rain', track: 2 },
  'Field Recording.flac': { title: 'Field Recording', artist: 'Nobody', album_artist: 'Nobody', album: 'Odds' },
};
for (const [file, tags] of Object.entries(untidy)) {
  await mkdir(join(folder, file, '..'), { recursive: true });
  writeTrack(join(folder, file), tags, { seconds: 2 });
}
// The album images: bytes enough, the scanner leaves them alone.
const covers = { 'incoming/mixed/cover.jpg': 'lanterns cover', 'old/Night Owls - Late Set/disc/Folder.jpg': 'owls cover' };
for (const [file, bytes] of Object.entries(covers)) await writeFile(join(folder, file), bytes);

// Every file and folder below the music folder ("/" after a folder), and the empty folders.
async function onDisk() {
  const entries = [];
  const empty = [];
  const walk = async (dir) => {
    const names = await readdir(dir, { withFileTypes: true });
    if (names.length === 0 && dir !== folder) empty.push(relative(folder, dir));
    for (const e of names) {
      const path = join(dir, e.name);
      entries.push(relative(folder, path) + (e.isDirectory() ? '/' : ''));
      if (e.isDirectory()) await walk(path);
    }
  };
  await walk(folder);
  return { entries: entries.sort(), empty };
}
const before = await onDisk();
const TOTAL = Object.keys(untidy).length;
const hasToast = (wanted) => `return ${toasts.replace('return ', '')}.includes(${JSON.stringify(wanted)})`;

await runScenario('organize', async (session) => {
  const must = async (finder, what) => assert.ok(await session.click(finder), what);
  const openOrganizer = async () => {
    await must(clickButton('Settings'), 'sidebar Settings');
    await must(clickButton('Organize files…'), 'the Organize files button');
    await session.waitFor(`return !!document.querySelector('.cv-organize-dialog')`, { what: 'the organise dialog' });
  };

  await chooseMusicFolder(session);
  await session.waitFor(`return document.querySelector('.cv-stats-row')?.textContent.includes('${TOTAL} tracks')`, {
    what: 'the scanned library',
    timeoutMs: 60000,
  });

  await openOrganizer();
  await must(clickButton('Preview'), 'Preview');
  await session.waitFor(`return document.querySelector('.cv-organize-summary')?.textContent === '${TOTAL} files will move · 0 skipped'`, {
    what: 'the preview',
  });
  await session.screenshot(`${outDir}/preview.png`);
  // The preview's long paths wrap, and only between folders: no folder or file name is cut
  // across two lines.
  const wrapping = await session.execute(`
    const lines = (node) => {
      const range = document.createRange();
      range.selectNodeContents(node);
      return new Set([...range.getClientRects()].map((r) => Math.round(r.top))).size;
    };
    const cells = [...document.querySelectorAll('.cv-organize-table td')];
    const cut = [...document.querySelectorAll('.cv-organize-table td .cv-path-part')].filter((part) => lines(part.firstChild) > 1).map((part) => part.textContent);
    return { wrapped: cells.filter((td) => td.getClientRects()[0].height > 24).length, cut };`);
  assert.ok(wrapping.wrapped > 0, 'some preview paths take more than one line');
  assert.deepEqual(wrapping.cut, [], 'the preview paths break at their separators');
  await must(clickButton(`Apply ${TOTAL} moves`), 'Apply');
  await session.waitFor(hasToast(`Moved ${TOTAL} files — library updated`), { what: 'the moved toast', timeoutMs: 30000 });

  const organised = await onDisk();
  assert.deepEqual(organised.empty, [], 'no empty folder is left after organising');
  assert.deepEqual(organised.entries, [
    'Night Owls/',
    'Night Owls/Late Set/',
    'Night Owls/Late Set/01 - Blue Hour.flac',
    'Night Owls/Late Set/02 - Velvet Rain.flac',
    'Night Owls/Late Set/Folder.jpg',
    'Nobody/',
    'Nobody/Odds/',
    'Nobody/Odds/00 - Field Recording.flac',
    'The Lanterns/',
    'The Lanterns/Tidal Glass/',
    'The Lanterns/Tidal Glass/01 - Harbour Lights.flac',
    'The Lanterns/Tidal Glass/02 - Paper Moon.flac',
    'The Lanterns/Tidal Glass/cover.jpg',
  ]);
  assert.equal(await readFile(join(folder, 'The Lanterns/Tidal Glass/cover.jpg'), 'utf8'), 'lanterns cover');

  // The toast goes; the way back stays in the dialog.
  await session.waitFor(`return !document.querySelector('.cv-toast')`, { what: 'the toast gone', timeoutMs: 30000 });
  await openOrganizer();
  await session.waitFor(`return document.querySelector('.cv-organize-undo')?.textContent.includes('Your last organize moved ${TOTAL} files.')`, {
    what: 'the undo offer',
  });
  await session.screenshot(`${outDir}/undo-offer.png`);
  await must(clickButton('Undo last organize'), 'Undo last organize');
  await session.waitFor(hasToast(`Undone — ${TOTAL} files moved back`), { what: 'the undone toast', timeoutMs: 30000 });
  await session.waitFor(`return !document.querySelector('.cv-organize-undo')`, { what: 'the offer gone once used' });

  const undone = await onDisk();
  assert.deepEqual(undone.empty, [], 'no empty folder is left after the undo');
  assert.deepEqual(undone.entries, before.entries, 'the undo puts every file and folder back');
  await session.screenshot(`${outDir}/undone.png`);
});
