// End-to-end: the Songs table by keyboard alone, with real key presses. Tab reaches the table's
// one tab stop, a row; Down and Enter play the next row; the row's controls and its menu button
// are reached with the arrow keys; the menu takes the focus, Escape and "Add to queue" close it
// and give the focus back to its button; the rename dialog its menu opens gives the focus to the
// row when it closes; End reaches the last row, which was not rendered yet;
// Tab leaves the table and Shift+Tab comes back to the same row. Focused controls show the
// theme's focus ring. The seek bar, once it has the focus, moves the playing track by Home, the
// arrows and Page Up; Ctrl+Shift+S from the table puts the focus in the Soulseek view.
// usage: node keyboard.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); the
// tracks are written there with the ffmpeg program. Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { chooseMusicFolder, clickButton, dialogFolder, keys, playerState, runScenario, scenarioArgs, sleep, writeAlbum } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const folder = dialogFolder('keyboard');

// More rows than the pane shows with its spare rows, so the last one is rendered only once
// the table scrolls to it. Long enough to still play while the test reads the player.
const ARTIST = 'Quiet Harbour';
const ALBUM = 'Tide Tables';
const COUNT = 40;
const titles = Array.from({ length: COUNT }, (_, i) => `Song ${String(i + 1).padStart(2, '0')}`);
await writeAlbum(folder, { artist: ARTIST, album: ALBUM, titles, options: (i) => ({ seconds: 60, frequency: 200 + 10 * i }) });

// What has the focus: a table row (its display row and title), or a control by its name.
const focused = `
  const el = document.activeElement;
  if (!el || el === document.body) return { what: 'nothing' };
  const row = el.closest('.cv-track-row');
  // The theme's ring: a box shadow, or on a control drawn natively (which takes none) an outline.
  const style = getComputedStyle(el);
  const shadow = style.boxShadow;
  const outline = style.outlineStyle === 'solid' && style.outlineColor === 'rgb(197, 242, 75)' && style.outlineWidth === '2px';
  return {
    what: el.classList.contains('cv-track-row') ? 'row' : el.getAttribute('role') === 'menuitem' ? 'menuitem' : 'control',
    row: row ? Number(row.dataset.row) : null,
    title: row?.querySelector('.cv-track-title')?.textContent ?? null,
    name: el.getAttribute('aria-label') ?? el.textContent.trim(),
    inTable: !!el.closest('.cv-track-body'),
    ring: shadow.includes('rgb(197, 242, 75)') || outline,
    shadow: (el.matches(':focus-visible') ? 'focus-visible' : 'not focus-visible') + ', box shadow ' + shadow + ', outline ' + style.outline,
    opacity: style.opacity,
  };`;
const focus = (session) => session.execute(focused);

await runScenario('keyboard', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`const s = document.querySelector('.cv-stats-row'); return s && s.textContent.includes('${COUNT} tracks');`, { what: 'the scanned library', timeoutMs: 120000 });
  assert.ok(await session.click(clickButton('Songs')), 'sidebar Songs');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length > 0`, { what: 'the Songs table' });
  const rendered = await session.execute(`return document.querySelectorAll('.cv-track-row').length`);
  assert.ok(rendered < COUNT, `all ${COUNT} rows are rendered at once (${rendered}): the table does not scroll to its last row`);

  // Tab walks the page up to the table, whose one stop is its first row.
  let at = await focus(session);
  for (let i = 0; i < 80 && at.what !== 'row'; i++) {
    await keys(session, 'Tab');
    at = await focus(session);
    assert.ok(!at.inTable || at.what === 'row', `Tab reached ${at.name} inside a row before any row`);
  }
  assert.equal(at.what, 'row', 'Tab reaches a row of the table');
  assert.equal(at.row, 0, 'the table’s tab stop is its first row');
  assert.ok(at.ring, 'the focused row shows the focus ring');
  const shown = await session.execute(`
    const row = document.activeElement;
    return { box: getComputedStyle(row.querySelector('.cv-row-select')).opacity, play: getComputedStyle(row.querySelector('.cv-track-play')).display !== 'none' };`);
  assert.deepEqual(shown, { box: '1', play: true }, 'the focused row shows its checkbox and play button');
  await session.screenshot(`${outDir}/row-focus.png`);

  // Just before the rows, the last sort button: its ring fits inside its header cell, which clips.
  await keys(session, ['Shift', 'Tab']);
  at = await focus(session);
  assert.deepEqual([at.name.startsWith('Duration'), at.ring], [true, true], `Shift+Tab from the first row reaches the Duration header with its ring (${at.name})`);
  const room = await session.execute(`
    const b = document.activeElement.getBoundingClientRect(), c = document.activeElement.parentElement.getBoundingClientRect();
    return Math.min(b.top - c.top, c.bottom - b.bottom, b.left - c.left, c.right - b.right);`);
  assert.ok(room >= 4, `the header cell leaves ${room} px around its sort button for the 4 px ring`);
  await keys(session, 'Tab');
  at = await focus(session);
  assert.deepEqual([at.what, at.row], ['row', 0]);

  // Down, then Enter plays that row.
  await keys(session, 'Down');
  at = await focus(session);
  assert.deepEqual([at.what, at.row, at.title], ['row', 1, titles[1]]);
  await keys(session, 'Enter');
  await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(titles[1])}`, { what: 'the second row playing' });
  const played = await playerState(session);
  assert.equal(played.state, 'playing');
  assert.equal(played.queue[played.index].title, titles[1]);
  const queued = played.queue.length;

  // Right reaches the row's checkbox, which shows with its ring.
  await keys(session, 'Right');
  at = await focus(session);
  assert.deepEqual([at.name, at.row, at.opacity, at.ring], [`Select ${titles[1]}`, 1, '1', true], `the focused checkbox is visible and ringed (${at.shadow})`);
  await session.screenshot(`${outDir}/checkbox-focus.png`);

  // End goes to the row's last control, its menu button; Enter opens the menu with the focus in it.
  await keys(session, 'End');
  at = await focus(session);
  assert.deepEqual([at.name, at.row], ['Track menu', 1]);
  await session.execute('window.__trigger = document.activeElement');
  await keys(session, 'Enter');
  await session.waitFor(`return !!document.querySelector('.cv-track-menu')`, { what: 'the track menu' });
  at = await focus(session);
  assert.deepEqual([at.what, at.name], ['menuitem', 'Play'], 'the menu has the focus on its first item');
  assert.ok(at.ring, 'the focused menu item shows the focus ring');
  await session.screenshot(`${outDir}/menu-focus.png`);
  await keys(session, 'Escape');
  await session.waitFor(`return !document.querySelector('.cv-track-menu')`, { what: 'the menu closed by Escape' });
  assert.ok(await session.execute('return document.activeElement === window.__trigger'), 'Escape gives the focus back to the menu button');

  // Again, down to "Add to queue" and Enter.
  await keys(session, 'Enter');
  await session.waitFor(`return !!document.querySelector('.cv-track-menu')`, { what: 'the track menu again' });
  await keys(session, 'Down', 'Down');
  at = await focus(session);
  assert.deepEqual([at.what, at.name], ['menuitem', 'Add to queue']);
  await keys(session, 'Enter');
  await session.waitFor(`return !document.querySelector('.cv-track-menu')`, { what: 'the menu closed by its item' });
  assert.ok(await session.execute('return document.activeElement === window.__trigger'), 'the chosen item gives the focus back to the menu button');
  let after = await playerState(session);
  for (let end = Date.now() + 30000; after.queue?.length !== queued + 1 && Date.now() < end; after = await playerState(session)) await sleep(200);
  assert.equal(after.queue.length, queued + 1, 'the track is added to the queue');
  assert.equal(after.queue.at(-1).title, titles[1], 'the row’s track is last in the queue');
  assert.equal(after.state, 'playing');

  // The menu's last item opens the rename dialog, which has the focus in its field; Escape
  // closes it and gives the focus to the row, its menu being gone.
  await keys(session, 'Enter');
  await session.waitFor(`return !!document.querySelector('.cv-track-menu')`, { what: 'the track menu a third time' });
  await keys(session, 'End');
  at = await focus(session);
  assert.deepEqual([at.what, at.name], ['menuitem', 'Rename…']);
  await keys(session, 'Enter');
  await session.waitFor(`return document.activeElement === document.querySelector('.cv-rename-dialog input')`, { what: 'the rename dialog with the focus in its field' });
  await keys(session, 'Escape');
  await session.waitFor(`return !document.querySelector('.cv-rename-dialog')`, { what: 'the rename dialog closed by Escape' });
  at = await focus(session);
  assert.deepEqual([at.what, at.row], ['row', 1], 'closing the rename dialog gives the focus to its row');

  // End goes to the last row, which the table scrolls to and renders.
  await keys(session, 'End');
  at = await session.waitFor(`const f = (() => { ${focused} })(); return f.what === 'row' && f.row === ${COUNT - 1} ? f : null`, { what: 'the last row focused' });
  assert.equal(at.title, titles[COUNT - 1]);
  const inView = await session.execute(`
    const r = document.activeElement.getBoundingClientRect();
    return r.top >= 0 && r.bottom <= innerHeight;`);
  assert.ok(inView, 'the last row is scrolled into the window');

  // Tab leaves the table; Shift+Tab comes back to the row that had the focus.
  await keys(session, 'Tab');
  at = await focus(session);
  assert.ok(!at.inTable, `Tab leaves the table (the focus is on ${at.name})`);
  await keys(session, ['Shift', 'Tab']);
  at = await focus(session);
  assert.deepEqual([at.what, at.row], ['row', COUNT - 1], 'Shift+Tab comes back to the same row');

  // Ctrl+Shift+S takes the focus from the table, which goes, to a control of the Soulseek view.
  await keys(session, ['Control', 'Shift', 'S']);
  await session.waitFor(`return !!document.querySelector('.cv-slsk')`, { what: 'the Soulseek view' });
  at = await focus(session);
  assert.equal(at.what, 'control', 'the focus is on a control after Ctrl+Shift+S, not on the page’s body');
  assert.ok(await session.execute(`return !!document.activeElement.closest('.cv-slsk')`), `the focused ${at.name} is in the Soulseek view`);

  // The seek bar takes the focus from a click and then moves by keys: Home to the start, each
  // Right 5 s on, Page Up 30 s on; the player follows, the slider says where it is.
  assert.ok(await session.click(`return document.querySelector('.cv-playerbar-seek [role="slider"]')`), 'the seek bar');
  assert.equal((await focus(session)).name, 'Seek', 'a click gives the seek bar the focus');
  const sought = async (keyNames, want, what) => {
    await keys(session, ...keyNames);
    let state = await playerState(session);
    for (let end = Date.now() + 10000; !(state.position_secs >= want && state.position_secs < want + 3) && Date.now() < end; state = await playerState(session)) await sleep(100);
    assert.ok(state.position_secs >= want && state.position_secs < want + 3, `${what}: the player is at ${state.position_secs} s, not about ${want} s`);
    const now = Number(await session.execute(`return document.activeElement.getAttribute('aria-valuenow')`));
    assert.ok(now >= want && now < want + 3, `${what}: the slider says ${now} s`);
  };
  await sought(['Home'], 0, 'Home');
  await sought(['Right', 'Right'], 10, 'Right twice');
  await sought(['PageUp'], 40, 'Page Up');
  assert.equal((await focus(session)).name, 'Seek', 'the seek bar keeps the focus');
  await session.screenshot(`${outDir}/seek-focus.png`);
});
