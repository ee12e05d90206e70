// End-to-end: the library's tools on a generated library. The quick search finds and plays a
// track, a smart playlist is created and lists its tracks, an extra duplicate copy is removed,
// the folder tree is browsed and the health report opened; a track added from its menu shows in
// the playlist's counts; at the smallest window size the Songs rows' buttons and their tooltips,
// the filters and the sidebar's playlists stay in reach of the pointer; screenshots along the way.
// usage: node library_tools.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}).
// Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import {
  chooseMusicFolder, clickButton, clickLabel, dialogFolder, fill, press, runScenario, scenarioArgs, sleep, text, texts,
  toasts, writeTrack,
} from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const folder = dialogFolder('library_tools');

await rm(folder, { recursive: true, force: true });
const album = (artist, title) => join(folder, artist, title);
await mkdir(album('The Lanterns', 'Tidal Glass'), { recursive: true });
await mkdir(album('Night Owls', 'Late Set'), { recursive: true });
await mkdir(join(folder, 'Extras'), { recursive: true });
await mkdir(join(folder, 'Loose'), { recursive: true });
const lanterns = { artist: 'The Lanterns', album_artist: 'The Lanterns', album: 'Tidal Glass', date: 2021, genre: 'Ambient' };
const owls = { artist: 'Night Owls', album_artist: 'Night Owls', album: 'Late Set', date: 2019, genre: 'Jazz' };
writeTrack(join(album('The Lanterns', 'Tidal Glass'), '1 Harbour Lights.flac'), { ...lanterns, title: 'Harbour Lights', track: 1 });
writeTrack(join(album('The Lanterns', 'Tidal Glass'), '2 Paper Moon.flac'), { ...lanterns, title: 'Paper Moon', track: 2 });
writeTrack(join(album('Night Owls', 'Late Set'), '1 Blue Hour.flac'), { ...owls, title: 'Blue Hour', track: 1 });
writeTrack(join(album('Night Owls', 'Late Set'), '2 Velvet Rain.flac'), { ...owls, title: 'Velvet Rain', track: 2 });
// A lesser copy of a library track, and a track without year or genre.
writeTrack(join(folder, 'Extras', 'Harbour Lights (copy).mp3'), { ...lanterns, title: 'Harbour Lights' });
writeTrack(join(folder, 'Loose', 'Field Recording.flac'), { title: 'Field Recording', artist: 'Nobody', album: 'Odds' });

const TOTAL = 6;
const sidebarPlaylist = (name) => `return [...document.querySelectorAll('.cv-sidebar-scroll .cv-nav-item')].find((b) => b.querySelector('.cv-nav-label')?.textContent === ${JSON.stringify(name)}) ?? null`;
const sidebarCount = (name) => `return (() => { ${sidebarPlaylist(name)}; })()?.querySelector('.cv-nav-count')?.textContent ?? null`;
const songRow = (title) => `[...document.querySelectorAll('.cv-track-row')].find((r) => r.querySelector('.cv-track-title')?.textContent === ${JSON.stringify(title)})`;
const rowButton = (title, label) => `return ${songRow(title)}?.querySelector('button[aria-label=${JSON.stringify(label)}]') ?? null`;
const openView = async (session, label, ready, what) => {
  assert.ok(await session.click(clickButton(label)), `sidebar ${label}`);
  await session.waitFor(ready, { what, timeoutMs: 20000 });
};

await runScenario('library_tools', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`return document.querySelector('.cv-stats-row')?.textContent.includes('${TOTAL} tracks')`, {
    what: 'the scanned library',
    timeoutMs: 60000,
  });
  await sleep(3500); // start-up toasts fade

  // Quick search: Ctrl+K, a query, the arrow keys and Enter play the chosen track.
  assert.ok(await session.execute(press('k', { ctrl: true })), 'the quick-search key');
  await session.waitFor('return !!document.querySelector(".cv-quick-input")', { what: 'the quick search' });
  assert.ok(await session.execute(fill('.cv-quick-input', 'velvet')), 'typing the query');
  await session.waitFor(`return document.querySelector('.cv-quick-row .cv-quick-title')?.textContent === 'Velvet Rain'`, {
    what: 'the quick-search match',
  });
  await session.screenshot(`${outDir}/quick-search.png`);
  assert.ok(await session.execute(press('Enter', { selector: '.cv-quick-input' })), 'Enter');
  await session.waitFor('return !document.querySelector(".cv-quick")', { what: 'the quick search closed' });
  await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === 'Velvet Rain'`, {
    what: 'the chosen track playing',
  });

  // A smart playlist of the Jazz genre: from a new plain playlist's page to all playlists.
  assert.ok(await session.click(clickLabel('New playlist')), 'the sidebar plus button');
  assert.ok(await session.execute(fill('.cv-sidebar input', 'Scratch')), 'the playlist name');
  assert.ok(await session.execute(press('Enter', { selector: '.cv-sidebar input' })), 'Enter in the name field');
  await session.waitFor(`return document.querySelector('.cv-playlist-title')?.textContent.includes('Scratch')`, { what: 'the new playlist page' });
  assert.ok(await session.click(clickButton('All playlists')), 'back to all playlists');
  await session.waitFor(`return !!document.querySelector('.cv-playlist-tile')`, { what: 'the playlist grid' });
  assert.ok(await session.click(clickButton('New smart playlist')), 'the smart playlist button');
  await session.waitFor('return !!document.querySelector("[aria-label=\\"Rule field\\"]")', { what: 'the smart-playlist editor' });
  assert.ok(await session.execute(fill('.cv-dialog input[aria-label="Playlist name"]', 'Late Jazz')), 'the smart name');
  assert.ok(await session.execute(fill('select[aria-label="Rule field"]', 'genre')), 'the rule field');
  assert.ok(await session.execute(fill('select[aria-label="Rule operator"]', 'equals')), 'the rule operator');
  assert.ok(await session.execute(fill('input[aria-label="Rule value"]', 'Jazz')), 'the rule value');
  await session.screenshot(`${outDir}/smart-editor.png`);
  assert.ok(await session.click(clickButton('Save playlist')), 'save');
  await session.waitFor(
    `return [...document.querySelectorAll('.cv-playlist-tile-name')].some((t) => t.textContent === 'Late Jazz')`,
    { what: 'the smart playlist tile' },
  );
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-playlist-tile')].find((t) => t.textContent.includes('Late Jazz'))`), 'the playlist tile');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length === 2`, { what: 'the smart playlist tracks' });
  assert.deepEqual((await session.execute(texts('.cv-track-row .cv-track-title'))).sort(), ['Blue Hour', 'Velvet Rain']);
  // A smart playlist counts what its rules select, in its header and in the sidebar.
  await session.waitFor(`return document.querySelector('.cv-hero-meta')?.textContent === '2 tracks'`, { what: 'the smart playlist header count' });
  assert.equal(await session.execute(sidebarCount('Late Jazz')), '2');
  await session.screenshot(`${outDir}/smart-playlist.png`);

  // A track added from its row menu counts at once in the sidebar and on the playlist's page.
  assert.equal(await session.execute(sidebarCount('Scratch')), '0');
  await openView(session, 'Songs', 'return document.querySelectorAll(".cv-track-row").length === 6', 'the Songs rows');
  assert.ok(await session.click(rowButton('Paper Moon', 'Track menu')), 'the row menu of Paper Moon');
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-track-menu [role=menuitem]')].find((b) => b.textContent === 'Add to playlist') ?? null`), 'Add to playlist');
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-track-menu-list button')].find((b) => b.textContent === 'Scratch') ?? null`), 'the Scratch playlist');
  await session.waitFor(`return ${sidebarCount('Scratch').replace('return ', '')} === '1'`, { what: 'the sidebar count after adding' });
  // The toast follows the command's answer, which may land after the sidebar's event.
  await session.waitFor(`${toasts}.includes('Added to Scratch')`, { what: 'the added toast' });
  assert.ok(await session.click(sidebarPlaylist('Scratch')), 'the Scratch playlist in the sidebar');
  await session.waitFor(`return document.querySelector('.cv-hero-meta')?.textContent === '1 track' && document.querySelectorAll('.cv-track-row').length === 1`, {
    what: 'the playlist page with the added track',
  });
  await session.screenshot(`${outDir}/playlist-added.png`);

  // Duplicates: the FLAC copy is preselected, the MP3 copy goes; the file stays.
  await openView(session, 'Duplicates', 'return document.querySelectorAll(".cv-dupe-card").length === 1', 'one duplicate group');
  const keeper = await session.execute(`return document.querySelector('.cv-dupe-card input[type=radio]:checked')?.getAttribute('aria-label')`);
  assert.match(keeper, /Harbour Lights\.flac$/);
  await session.screenshot(`${outDir}/duplicates.png`);
  assert.ok(await session.click(clickButton('Remove 1 other')), 'remove the other copy');
  await session.waitFor(`return document.body.textContent.includes('No duplicates found')`, { what: 'no duplicates left' });
  await session.waitFor(`${toasts}.includes('Removed 1 duplicate from the library (files kept)')`, { what: 'the removed toast' });

  // Folders: the root lists its folders; opening one loads its children, then its tracks.
  await openView(session, 'Folders', `return [...document.querySelectorAll('.cv-folder-name')].some((b) => b.textContent === 'Night Owls')`, 'the folder tree');
  // The removed copy was the only library track under Extras, so that folder is gone.
  assert.deepEqual((await session.execute(texts('.cv-folder-root .cv-folder-name'))).sort(), ['Loose', 'Night Owls', 'The Lanterns']);
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-folder-name')].find((b) => b.textContent === 'Night Owls')`), 'the Night Owls folder');
  await session.waitFor(`return [...document.querySelectorAll('.cv-folder-name')].some((b) => b.textContent === 'Late Set')`, { what: 'the child folder' });
  assert.ok(await session.click(`return [...document.querySelectorAll('.cv-folder-name')].find((b) => b.textContent === 'Late Set')`), 'the Late Set folder');
  await session.waitFor(`return document.querySelectorAll('.cv-folder-tracks .cv-track-row').length === 2`, { what: 'the folder tracks' });
  await session.screenshot(`${outDir}/folders.png`);

  // Health: the loose track lacks a year and a genre.
  await openView(session, 'Library health', 'return document.querySelectorAll(".cv-health-chip").length > 0', 'the health report');
  const chips = await session.execute(texts('.cv-health-chip'));
  assert.ok(chips.includes('Missing year · 1'), `chips: ${chips}`);
  assert.ok(chips.includes('Missing genre · 1'), `chips: ${chips}`);
  const yearGroup = `[...document.querySelectorAll('.cv-health-group')].find((g) => g.getAttribute('aria-label') === 'Missing year')`;
  assert.deepEqual(await session.execute(`return [...${yearGroup}.querySelectorAll('.cv-track-title')].map((t) => t.textContent)`), ['Field Recording']);
  await session.screenshot(`${outDir}/health.png`);
  assert.equal(await session.execute(text('.cv-topbar-title')), 'Library health');

  // The smallest window: the Songs rows' buttons, the filters and the sidebar's playlists are
  // all reachable by pointer.
  for (const name of ['Morning', 'Evening', 'Road', 'Rain']) {
    assert.ok(await session.click(clickLabel('New playlist')), 'the sidebar plus button');
    assert.ok(await session.execute(fill('.cv-sidebar input', name)), 'the playlist name');
    assert.ok(await session.execute(press('Enter', { selector: '.cv-sidebar input' })), 'Enter in the name field');
    await session.waitFor(`return document.querySelector('.cv-playlist-title')?.textContent === ${JSON.stringify(name)}`, { what: `the ${name} playlist page` });
  }
  await sleep(3500); // the creation toasts fade
  await session.resize(1080, 700);
  // The extra copy is gone by now: five songs.
  await openView(session, 'Songs', 'return document.querySelectorAll(".cv-track-row").length === 5', 'the Songs rows at the smallest size');
  // The cells clip what overflows them, so each button must lie inside its cell and the table.
  const cut = await session.execute(`
    const table = document.querySelector('.cv-track-table').getBoundingClientRect();
    return [...document.querySelectorAll('.cv-track-row .cv-track-actions')].flatMap((cell) => {
      const box = cell.getBoundingClientRect();
      return [...cell.querySelectorAll('button')].map((b) => b.getBoundingClientRect())
        .filter((r) => r.left < box.left || r.right > Math.min(box.right, table.right, innerWidth) + 0.5)
        .map((r) => [r.left, r.right, box.right, table.right]);
    });`);
  assert.deepEqual(cut, [], 'every row shows all of its buttons');
  // A row button's tooltip shows above the row, and neither the cell nor the table scrolls
  // sideways for it (a scrolled cell would shift its buttons out of sight).
  assert.ok(await session.hover(rowButton('Blue Hour', 'Track menu')), 'the pointer on a row menu button');
  await session.waitFor(`return getComputedStyle(${songRow('Blue Hour')}.querySelector('[aria-label="Track menu"]'), '::after').opacity === '1'`, {
    what: 'the menu button tooltip',
  });
  const sideways = await session.execute(`
    const table = document.querySelector('.cv-track-table');
    const cell = ${songRow('Blue Hour')}.querySelector('.cv-track-actions');
    cell.scrollLeft = 100;
    return [table.scrollWidth - table.clientWidth, cell.scrollLeft];`);
  assert.deepEqual(sideways, [0, 0], 'nothing scrolls sideways for a tooltip');
  await session.screenshot(`${outDir}/songs-tooltip-min.png`, { width: 1080, height: 700 });
  assert.ok(await session.click(rowButton('Velvet Rain', 'Track menu')), 'the row menu at the smallest size');
  await session.waitFor('return !!document.querySelector(".cv-track-menu")', { what: 'the row menu' });
  const menu = await session.execute(`const r = document.querySelector('.cv-track-menu').getBoundingClientRect(); return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];`);
  assert.ok(menu[0] >= 0 && menu[1] >= 0 && menu[2] <= menu[4] && menu[3] <= menu[5], `the menu inside the window: ${menu}`);
  await session.screenshot(`${outDir}/songs-menu-min.png`, { width: 1080, height: 700 });
  assert.ok(await session.execute(press('Escape')), 'Escape closes the menu');
  await session.waitFor('return !document.querySelector(".cv-track-menu")', { what: 'the menu closed' });

  // An empty filter keeps its chips; a heart lights at once and fills the filter.
  assert.ok(await session.click(`return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Loved') ?? null`), 'the Loved filter');
  await session.waitFor(`return document.body.textContent.includes('No loved songs yet')`, { what: 'the empty Loved filter' });
  assert.equal((await session.execute(texts('[role=tab]'))).length, 5, 'the chips stay');
  await session.screenshot(`${outDir}/songs-loved-empty.png`, { width: 1080, height: 700 });
  assert.ok(await session.click(`return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'All') ?? null`), 'the All filter');
  await session.waitFor('return document.querySelectorAll(".cv-track-row").length === 5', { what: 'all songs again' });
  assert.ok(await session.click(rowButton('Paper Moon', 'Love')), 'the heart of Paper Moon');
  await session.waitFor(`return !!(${rowButton('Paper Moon', 'Unlove').replace('return ', '')})`, { what: 'the heart lit' });
  assert.ok(await session.click(`return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === 'Loved') ?? null`), 'the Loved filter again');
  await session.waitFor(`return ${JSON.stringify(['Paper Moon'])}.join() === [...document.querySelectorAll('.cv-track-row .cv-track-title')].map((t) => t.textContent).join()`, {
    what: 'the loved song in its filter',
  });
  await session.screenshot(`${outDir}/songs-min.png`, { width: 1080, height: 700 });

  // The sidebar shows several playlists under its navigation, each a click away.
  const shown = await session.execute(`
    const pane = document.querySelector('.cv-sidebar-scroll');
    pane.scrollTop = 0;
    const box = pane.getBoundingClientRect();
    return [...pane.querySelectorAll('.cv-nav-item')].filter((b) => b.querySelector('.cv-nav-count')).filter((b) => {
      const r = b.getBoundingClientRect();
      return r.top >= box.top && r.bottom <= box.bottom;
    }).length;`);
  assert.ok(shown >= 4, `playlists in view at the smallest size: ${shown}`);
  await session.screenshot(`${outDir}/sidebar-min.png`, { width: 1080, height: 700 });
  for (const name of ['Scratch', 'Late Jazz', 'Morning', 'Evening', 'Road', 'Rain']) {
    assert.ok(await session.click(sidebarPlaylist(name)), `the ${name} playlist in the sidebar`);
    await session.waitFor(`return document.querySelector('.cv-playlist-title')?.textContent.endsWith(${JSON.stringify(name)})`, { what: `the ${name} page` });
  }
});
