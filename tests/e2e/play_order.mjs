// End-to-end: "play from here" queues the Songs table as it is shown after a sort, from the
// double-clicked row; the queue panel leaves the player bar usable (its queue button closes it)
// and closes on Escape, as does the lyrics panel; a tip shows under a resting pointer; at
// 1080×700 the Songs table fits its pane.
// usage: node play_order.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); the
// tracks are written there with the ffmpeg program. Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { chooseMusicFolder, clickButton, clickLabel, dialogFolder, runScenario, scenarioArgs, text, texts, writeAlbum } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const folder = dialogFolder('play_order');

// Track numbers, titles and lengths each give another order; enough rows that the pane
// scrolls at 1080×700.
const ARTIST = 'Night Ferry';
const ALBUM = 'Harbour Lines';
const TITLES = ['Cinder', 'Echo Lane', 'Amber Road', 'Blue Hour', 'Dusk Parade', 'Iron Bloom', 'Glass Field', 'Kite Song', 'Hollow Pine', 'Fern Gate', 'Jade Coast', 'Lumen'];
const SECONDS = [7, 13, 9, 3, 5, 12, 4, 8, 14, 6, 10, 11];
const TRACKS = TITLES.map((title, i) => ({ title, seconds: SECONDS[i] }));
await writeAlbum(folder, { artist: ARTIST, album: ALBUM, titles: TITLES, options: (i) => ({ seconds: SECONDS[i], frequency: 300 + 60 * i }) });

// A real double click at the element's centre, refused when something else covers it there.
async function doubleClick(session, find) {
  const spot = await session.execute(`
    const el = (() => { ${find} })();
    if (!el) return null;
    el.scrollIntoView({ block: 'center', inline: 'center' });
    const r = el.getBoundingClientRect();
    const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
    const hit = document.elementFromPoint(x, y);
    return { x, y, covered: hit && !el.contains(hit) && !hit.contains(el) ? (hit.className || hit.tagName) : null };`);
  assert.ok(spot, 'the element to double-click');
  assert.equal(spot.covered, null, 'the element to double-click is not covered');
  const press = [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }];
  await session.cmd('POST', '/actions', {
    actions: [{ type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' }, actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: spot.x, y: spot.y }, ...press, ...press] }],
  });
}

// A real Escape key press.
const escape = (session) => session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions: [{ type: 'keyDown', value: '\uE00C' }, { type: 'keyUp', value: '\uE00C' }] }] });

await runScenario('play_order', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`const s = document.querySelector('.cv-stats-row'); return s && s.textContent.includes('${TRACKS.length} tracks');`, { what: 'the scanned library', timeoutMs: 60000 });

  assert.ok(await session.click(clickButton('Songs')), 'sidebar Songs');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length === ${TRACKS.length}`, { what: 'the Songs table' });
  const shown = () => session.execute(texts('.cv-track-row .cv-track-title'));
  // Longest first, so the first row still plays while the queue is read.
  const byDuration = [...TRACKS].sort((a, b) => b.seconds - a.seconds).map((t) => t.title);

  // Sorted by duration, the first shown row plays first and the queue is the shown order.
  const durationHeader = `return [...document.querySelectorAll('.cv-track-sort')].find((b) => b.textContent.startsWith('Duration')) ?? null`;
  assert.ok(await session.click(durationHeader), 'the Duration header');
  await session.waitFor(`return document.querySelector('[aria-sort="ascending"]')?.textContent.startsWith('Duration')`, { what: 'sorted by duration' });
  assert.ok(await session.click(durationHeader), 'the Duration header again');
  await session.waitFor(`return ${JSON.stringify(byDuration.join('|'))} === [...document.querySelectorAll('.cv-track-row .cv-track-title')].map((t) => t.textContent).join('|')`, {
    what: 'the rows sorted by duration, longest first',
  });
  const order = await shown();
  await doubleClick(session, `return document.querySelector('.cv-track-row .cv-track-title')`);
  await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(order[0])}`, { what: 'the first shown row playing' });
  assert.equal(await session.execute(text('.cv-playerbar-next')), `Next: ${order[1]} · ${ARTIST}`);

  assert.ok(await session.click(clickLabel('Show queue')), 'the queue button');
  await session.waitFor(`return document.querySelectorAll('.cv-queue-item').length === ${TRACKS.length}`, { what: 'the queue panel' });
  assert.deepEqual(await session.execute(texts('.cv-queue-item-title')), order, 'the queue is the shown order');
  assert.equal(await session.execute(text('.cv-queue-item.is-current .cv-queue-item-title')), order[0]);
  await session.screenshot(`${outDir}/queue-sorted.png`);

  // The same button closes the panel: the panel leaves the player bar uncovered.
  assert.ok(await session.click(clickLabel('Show queue')), 'the queue button while the panel is open');
  await session.waitFor('return !document.querySelector(".cv-queue")', { what: 'the queue panel closed by its button' });
  assert.ok(await session.click(clickLabel('Show queue')), 'the queue button again');
  await session.waitFor('return !!document.querySelector(".cv-queue")', { what: 'the queue panel again' });
  assert.ok(await session.click(clickLabel('Mute')), 'the mute button while the panel is open');
  await session.waitFor(`return !!document.querySelector('button[aria-label="Unmute"]')`, { what: 'muted' });
  assert.ok(await session.click(clickLabel('Unmute')), 'unmute');
  await escape(session);
  await session.waitFor('return !document.querySelector(".cv-queue")', { what: 'the queue panel closed by Escape' });

  assert.ok(await session.click(clickLabel('Show lyrics')), 'the lyrics button');
  await session.waitFor('return !!document.querySelector(".cv-lyrics")', { what: 'the lyrics panel' });
  await escape(session);
  await session.waitFor('return !document.querySelector(".cv-lyrics")', { what: 'the lyrics panel closed by Escape' });

  // The page's own tip shows for a resting pointer, inside the window, and goes when it leaves.
  assert.ok(await session.hover(clickLabel('Stop playback')), 'the pointer on the stop button');
  const tip = await session.waitFor(`
    const t = document.querySelector('[role="tooltip"]');
    const r = t?.getBoundingClientRect();
    return t && r.left >= 0 && r.right <= innerWidth && r.top >= 0 ? t.textContent : null;`, { what: 'the stop button tip' });
  assert.equal(tip, 'Stop playback and clear the queue');
  assert.ok(await session.hover(`return document.querySelector('.cv-playerbar-art')`), 'the pointer on the artwork');
  await session.waitFor('return !document.querySelector(\'[role="tooltip"]\')', { what: 'the tip gone' });

  // A small window: the table fits its pane and every row's menu button lies inside it.
  await session.resize(1080, 700);
  const fit = await session.waitFor(`
    const table = document.querySelector('.cv-track-table');
    if (!table) return null;
    const edge = table.getBoundingClientRect().right;
    const menus = [...table.querySelectorAll('button[aria-label="Track menu"]')].map((b) => b.getBoundingClientRect().right);
    return { scroll: table.scrollWidth - table.clientWidth, past: Math.max(...menus) - edge };`, { what: 'the table at 1080×700' });
  await session.screenshot(`${outDir}/songs-1080.png`, { width: 1080, height: 700 });
  assert.ok(fit.scroll <= 0, `the Songs table scrolls sideways by ${fit.scroll} px`);
  assert.ok(fit.past <= 0, `a row menu button reaches ${fit.past} px past the table`);
});
