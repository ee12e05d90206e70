// End-to-end: a generated library is scanned, an album opened and played; the player bar
// follows (title, moving position, pause/resume), the queue panel lists the album, and the
// lyrics panel opens; the queue panel moves, removes and clears entries; the album artist's
// page lists the album. The rename button's hover title, shown by the window, stays off the
// dialog a click opens (driven with the display's own pointer, xdotool), and no title's does
// when the dialog opens without a press the window saw. Run with
// CORVANE_LRCLIB_URL at a closed local port.
// usage: node library.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); the
// tracks are written there with the ffmpeg program. Run with CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { chooseMusicFolder, clickButton, clickLabel, dialogFolder, runScenario, scenarioArgs, sleep, text, texts, toasts, toolkitTooltips, waitUntil, writeAlbum, xdo } from './webdriver.mjs';

const { outDir } = await scenarioArgs();

const folder = dialogFolder('library');

const ALBUM = 'Tidal Glass';
const ARTIST = 'The Lanterns';
const TITLES = ['Harbour Lights', 'Paper Moon', 'Slow Tide'];
await writeAlbum(folder, { artist: ARTIST, album: ALBUM, titles: TITLES, tags: { date: 2021, genre: 'Ambient' }, options: (i) => ({ seconds: 40, frequency: 330 + 110 * i }) });

const positionOf = (time) => {
  const [m, s] = time.split(' / ')[0].split(':').map(Number);
  return m * 60 + s;
};

await runScenario('library', async (session) => {
  await chooseMusicFolder(session);

  // The scan ends with a library reload; the home view then shows its counts and the album.
  await session.waitFor(
    `const s = document.querySelector('.cv-stats-row');
     return s && s.textContent.includes('3 tracks') && !!document.querySelector('.cv-album-card');`,
    { what: 'the home view with the scanned album', timeoutMs: 60000 },
  );
  const stats = await session.execute(text('.cv-stats-row'));
  assert.match(stats, /3 tracks·1 album·1 artist·\d+ min of music/);
  await sleep(3500); // start-up toasts fade
  await session.screenshot(`${outDir}/home.png`);

  assert.ok(await session.click(clickButton('Albums')), 'sidebar Albums');
  await session.waitFor(`return document.querySelector('.cv-album-card-title')?.textContent === ${JSON.stringify(ALBUM)}`, { what: 'the album card' });
  assert.ok(await session.click('return document.querySelector(".cv-album-card")'), 'an album card');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length === 3`, { what: 'the album page with three rows' });
  const hero = await session.execute(text('.cv-hero-meta'));
  // The year shows only when the scan stored one for the album.
  assert.match(hero, new RegExp(`^${ARTIST} — 3 tracks( · 2021)? · 2 min$`));
  const rows = await session.execute(`return [...document.querySelectorAll('.cv-track-title')].map((t) => t.textContent)`);
  assert.deepEqual(rows, TITLES);
  await session.screenshot(`${outDir}/album.png`);

  // The rename button's hover title is the toolkit's tooltip, which WebKit hands the window; a
  // press takes it down for good, also when the hand moves a little while the button is held
  // (the toolkit asks again on that motion and would get the pressed button's title back, over
  // the dialog). Driven with the display's own pointer: the toolkit never sees WebDriver's.
  const rename = clickButton('Rename album…');
  const spot = await session.execute(`
    const r = (() => { ${rename} })().getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2), title: (() => { ${rename} })().getAttribute('title') };`);
  assert.equal(spot.title, 'Rename this album (metadata, folder name, or both)');
  const hoverRename = async () => {
    xdo('mousemove', spot.x, spot.y + 300);
    await session.waitFor(`return !document.querySelector('.cv-tip')`, { what: 'no tip away from the button' });
    await waitUntil(() => toolkitTooltips().length === 0, { what: 'no toolkit tooltip away from the button' });
    xdo('mousemove', spot.x - 4, spot.y);
    xdo('mousemove', spot.x, spot.y);
    await session.waitFor(`return document.querySelector('.cv-tip')?.textContent === 'Rename this album — metadata, folder name, or both'`, { what: 'the rename tip' });
    return waitUntil(() => toolkitTooltips().length > 0, { what: 'the toolkit tooltip of Rename album…' });
  };
  await hoverRename();
  xdo('mousedown', 1);
  xdo('mousemove_relative', '--', 1, 0);
  xdo('mousemove_relative', '--', 1, 0);
  await sleep(1000); // long enough for the toolkit to show a tooltip again, if it would
  xdo('mouseup', 1);
  await session.waitFor(`return !!document.querySelector('.cv-rename-dialog input') && !document.querySelector('.cv-tip')`, { what: 'the rename dialog, without the tip' });
  await sleep(1000);
  await session.screenshot(`${outDir}/rename-dialog.png`);
  assert.deepEqual(toolkitTooltips(), [], 'no toolkit tooltip over the rename dialog');
  xdo('key', 'Escape');
  await session.waitFor(`return !document.querySelector('.cv-rename-dialog')`, { what: 'the rename dialog closed by Escape' });
  // Hovered again, the button shows its tooltip again.
  await hoverRename();
  xdo('mousemove', spot.x, spot.y + 300);

  // A dialog opened by what the toolkit sees no press of (a key; here WebDriver's pointer) takes
  // down the tooltip of its neighbour "Auto-tag" that the display's pointer rests on, and the
  // tooltip the title WebKit handed over just before would bring once the toolkit's delay ran
  // out (the rename button's: WebDriver's pointer moved onto it to click).
  const autoTag = await session.execute(`
    const r = (() => { ${clickButton('Auto-tag')} })().getBoundingClientRect();
    return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) };`);
  const renameWithoutToolkit = async (what) => {
    assert.ok(await session.click(rename), 'Rename album… by WebDriver');
    await session.waitFor(`return !!document.querySelector('.cv-rename-dialog input')`, { what: 'the rename dialog' });
    await sleep(1000); // long enough for the toolkit to show a tooltip, if it would
    assert.deepEqual(toolkitTooltips(), [], `no toolkit tooltip over the rename dialog ${what}`);
    xdo('key', 'Escape');
    await session.waitFor(`return !document.querySelector('.cv-rename-dialog')`, { what: 'the rename dialog closed' });
    xdo('mousemove', autoTag.x, autoTag.y + 300);
    await waitUntil(() => toolkitTooltips().length === 0, { what: 'no toolkit tooltip away from the buttons' });
  };
  xdo('mousemove', autoTag.x - 4, autoTag.y);
  xdo('mousemove', autoTag.x, autoTag.y);
  await waitUntil(() => toolkitTooltips().length > 0, { what: 'the toolkit tooltip of Auto-tag' });
  await renameWithoutToolkit('opened while Auto-tag showed its tooltip');
  xdo('mousemove', autoTag.x, autoTag.y);
  await renameWithoutToolkit('opened just after the title changed');

  // Play the album; the bar follows from the answer and the position events.
  assert.ok(await session.click(clickButton('Play')), 'the album Play button');
  try {
    await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(TITLES[0])}`, { what: 'the first title in the bar' });
  } catch (e) {
    throw new Error(`${e.message}; toasts: ${JSON.stringify(await session.execute(toasts))}`);
  }
  assert.equal(await session.execute(text('.cv-playerbar-artist span')), ARTIST);
  assert.equal(await session.execute(text('.cv-playerbar-next')), `Next: ${TITLES[1]} · ${ARTIST}`);
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Pause'`, { what: 'the pause button' });
  const start = positionOf(await session.execute(text('.cv-playerbar-time')));
  await session.waitFor(`
    const t = document.querySelector('.cv-playerbar-time')?.textContent ?? '';
    const [m, s] = t.split(' / ')[0].split(':').map(Number);
    return m * 60 + s >= ${start + 2} && t.endsWith('/ 0:40');`, { what: 'the position moving and the duration' });
  assert.equal(await session.execute(`return document.querySelector('.cv-track-row.current .cv-track-title')?.textContent`), TITLES[0]);
  await session.screenshot(`${outDir}/playing.png`);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-i', `${outDir}/playing.png`, '-vf', 'crop=1440:90:0:810', '-y', `${outDir}/player-bar.png`]);

  // Pause holds the position; resume moves it again.
  assert.ok(await session.click(clickLabel('Pause')), 'pause');
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Play'`, { what: 'the play button after pausing' });
  await sleep(700);
  const held = positionOf(await session.execute(text('.cv-playerbar-time')));
  await sleep(1500);
  assert.equal(positionOf(await session.execute(text('.cv-playerbar-time'))), held, 'the position holds while paused');
  assert.ok(await session.click(clickLabel('Play')), 'resume');
  await session.waitFor(`
    const t = document.querySelector('.cv-playerbar-time')?.textContent ?? '';
    const [m, s] = t.split(' / ')[0].split(':').map(Number);
    return m * 60 + s >= ${held + 2};`, { what: 'the position moving after resuming' });

  // Next moves the bar and the queue highlight.
  assert.ok(await session.click(clickLabel('Next track')), 'next');
  await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(TITLES[1])}`, { what: 'the second title' });

  assert.ok(await session.click(clickLabel('Show queue')), 'the queue button');
  await session.waitFor(`return document.querySelectorAll('.cv-queue-item').length === 3`, { what: 'the queue panel with three entries' });
  assert.equal(await session.execute(text('.cv-queue-count')), '3 tracks');
  assert.equal(await session.execute(`return document.querySelector('.cv-queue-item.is-current .cv-queue-item-title')?.textContent`), TITLES[1]);
  await session.screenshot(`${outDir}/queue.png`);

  // A row plays its entry where it stands.
  assert.ok(await session.click(`return document.querySelectorAll('.cv-queue-item-main')[2]`), 'the third queue entry');
  await session.waitFor(`return document.querySelector('.cv-playerbar-title-text')?.textContent === ${JSON.stringify(TITLES[2])}`, { what: 'the third title from the queue' });
  assert.ok(await session.click(clickLabel('Close queue')), 'close the queue');
  await session.waitFor('return !document.querySelector(".cv-queue")', { what: 'the queue panel closed' });

  // Lyrics: nothing cached; the search reaches the (closed) service address and says why it failed.
  assert.ok(await session.click(clickLabel('Show lyrics')), 'the lyrics button');
  await session.waitFor(`return document.querySelector('.cv-lyrics-empty')?.textContent.includes('No lyrics cached for this track.')`, { what: 'the lyrics panel' });
  assert.equal(await session.execute(text('.cv-lyrics-title')), TITLES[2]);
  assert.ok(await session.click(clickButton('Search LRCLIB')), 'the lyrics search');
  await session.waitFor(`return ${toasts.replace('return ', '')}.some((t) => t.startsWith('lyrics request failed: '))`, { what: 'the lyrics failure toast' });
  assert.ok(await session.click(clickLabel('Close lyrics')), 'close the lyrics');
  await session.waitFor('return !document.querySelector(".cv-lyrics")', { what: 'the lyrics panel closed' });

  // The queue panel steers the queue by pointer: a row's buttons show under the pointer.
  assert.ok(await session.click(clickLabel('Show queue')), 'the queue button again');
  await session.waitFor(`return document.querySelectorAll('.cv-queue-item').length === 3`, { what: 'the queue panel again' });
  const queueRow = (i) => `return document.querySelectorAll('.cv-queue-item')[${i}] ?? null`;
  const queueButton = (i, label) => `return document.querySelectorAll('.cv-queue-item')[${i}]?.querySelector('button[aria-label=${JSON.stringify(label)}]') ?? null`;
  const queueTitles = () => session.execute(texts('.cv-queue-item-title'));
  const currentEntry = () => session.execute(text('.cv-queue-item.is-current .cv-queue-item-title'));
  assert.ok(await session.hover(queueRow(2)), 'the pointer on the last entry');
  assert.ok(await session.click(queueButton(2, 'Move up')), 'Move up on the last entry');
  await session.waitFor(`return ${JSON.stringify([TITLES[0], TITLES[2], TITLES[1]])}.join('|') === [...document.querySelectorAll('.cv-queue-item-title')].map((t) => t.textContent).join('|')`, {
    what: 'the last entry moved up',
  });
  assert.equal(await currentEntry(), TITLES[2], 'the playing entry stays marked where it moved');
  assert.equal(await session.execute(`return document.querySelectorAll('.cv-queue-item')[0].querySelector('button[aria-label="Move up"]').disabled`), true);
  await session.screenshot(`${outDir}/queue-moved.png`);

  assert.ok(await session.hover(queueRow(0)), 'the pointer on the first entry');
  assert.ok(await session.click(queueButton(0, 'Remove from queue')), 'Remove on the first entry');
  await session.waitFor(`return document.querySelector('.cv-queue-count')?.textContent === '2 tracks'`, { what: 'the queue of two' });
  assert.deepEqual(await queueTitles(), [TITLES[2], TITLES[1]]);
  assert.equal(await currentEntry(), TITLES[2]);
  assert.equal(await session.execute(text('.cv-playerbar-title-text')), TITLES[2], 'removing another entry keeps the track playing');

  assert.ok(await session.click('return document.querySelector(".cv-queue-header .cv-btn")'), 'Clear');
  await session.waitFor(`return document.querySelector('.cv-queue-empty')?.textContent === 'The queue is empty — play something first.'`, { what: 'the empty queue' });
  assert.equal(await session.execute(text('.cv-queue-count')), '0 tracks');
  await session.screenshot(`${outDir}/queue-cleared.png`);
  assert.ok(await session.click(clickLabel('Close queue')), 'close the queue');
  await session.waitFor('return !document.querySelector(".cv-queue")', { what: 'the queue panel closed' });

  // The album artist's page, from the Artists view's first tab.
  assert.ok(await session.click(clickButton('Artists')), 'sidebar Artists');
  const tile = `return [...document.querySelectorAll('.cv-artist-tile')].find((t) => t.querySelector('.cv-artist-tile-name')?.textContent === ${JSON.stringify(ARTIST)}) ?? null`;
  await session.waitFor(tile, { what: 'the album artist tile' });
  assert.ok(await session.click(tile), 'the album artist tile');
  await session.waitFor(`return document.querySelector('.cv-hero-eyebrow')?.textContent === 'Album artist' && document.querySelectorAll('.cv-track-row').length === 3`, {
    what: 'the album artist page',
  });
  assert.equal(await session.execute(text('.cv-hero-title')), ARTIST);
  assert.equal(await session.execute(text('.cv-hero-meta')), '1 album · 3 tracks');
  assert.deepEqual(await session.execute(texts('.cv-album-card-title')), [ALBUM]);
  assert.equal(await session.execute(text('.cv-topbar-title')), 'Library');
  await session.screenshot(`${outDir}/album-artist.png`);
  assert.ok(await session.click('return document.querySelector(".cv-album-card")'), 'the album card on the album artist page');
  await session.waitFor(`return document.querySelector('.cv-hero-eyebrow')?.textContent === 'Album' && document.querySelector('.cv-hero-title')?.textContent === ${JSON.stringify(ALBUM)}`, {
    what: 'the album page from the album artist page',
  });
});
