// End-to-end: dialogs with real keys and the pointer. The rename dialog takes the focus in its
// field, Tab and Shift+Tab go round inside it (WebDriver's keys and the display's own, whose
// Shift+Tab reaches the page as the key "Unidentified"), and Escape gives the focus back to
// the button that opened it. Auto-tag, against a MusicBrainz served by this script, shows its
// fixes inside the dialog; a pointer click unticks one and another applies the rest, which the
// files and the album page then hold.
// usage: node dialogs.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); run with
// CORVANE_E2E_SERVICES=CORVANE_MUSICBRAINZ_URL, which gives the fake its socket, already
// listening, as the fd CORVANE_E2E_SERVICES_FD.
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { chooseMusicFolder, clickButton, dialogFolder, keys, runScenario, scenarioArgs, toasts, writeAlbum, xdo } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const folder = dialogFolder('dialogs');
const servicesFd = Number(process.env.CORVANE_E2E_SERVICES_FD);
if (!servicesFd) {
  console.error('dialogs: run with CORVANE_E2E_SERVICES=CORVANE_MUSICBRAINZ_URL');
  process.exit(2);
}

const ALBUM = 'Tidal Glass';
const ARTIST = 'The Lanterns';
const TITLES = ['Harbour Lights', 'Paper Moon', 'Slow Tide'];
// The files' titles in lower case: MusicBrainz suggests each one's proper case.
await writeAlbum(folder, { artist: ARTIST, album: ALBUM, titles: TITLES.map((t) => t.toLowerCase()) });

// The two requests the matcher makes: the release search, then the release with its tracks.
const RELEASE = '0b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d';
const musicBrainz = createServer((req, res) => {
  const url = new URL(req.url, 'http://127.0.0.1');
  const body =
    url.pathname === '/ws/2/release'
      ? { releases: [{ id: RELEASE, score: 100 }] }
      : url.pathname === `/ws/2/release/${RELEASE}`
        ? { title: ALBUM, date: '2021-03-04', 'artist-credit': [{ name: ARTIST }], media: [{ tracks: TITLES.map((title, i) => ({ position: i + 1, title })) }] }
        : null;
  res.writeHead(body ? 200 : 404, { 'content-type': 'application/json' });
  res.end(JSON.stringify(body ?? { error: 'not found' }));
});
await new Promise((resolve) => musicBrainz.listen({ fd: servicesFd }, resolve));

// The focused element's name, and whether it lies inside the open dialog.
const focused = `
  const el = document.activeElement;
  const name = el?.getAttribute('aria-label') ?? (el instanceof HTMLInputElement && el.type === 'radio' ? el.value : el instanceof HTMLInputElement ? el.closest('label')?.querySelector('span')?.textContent : el?.textContent.trim());
  return { name: name ?? null, inDialog: !!el?.closest('[role="dialog"]') };`;

await runScenario('dialogs', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`return !!document.querySelector('.cv-album-card')`, { what: 'the scanned album', timeoutMs: 60000 });
  assert.ok(await session.click(clickButton('Albums')), 'sidebar Albums');
  await session.waitFor(`return document.querySelector('.cv-album-card-title')?.textContent === ${JSON.stringify(ALBUM)}`, { what: 'the album card' });
  assert.ok(await session.click('return document.querySelector(".cv-album-card")'), 'the album card');
  await session.waitFor(`return document.querySelectorAll('.cv-track-row').length === 3`, { what: 'the album page' });

  // The rename dialog: the focus in its field, then once round each way, past both ends.
  assert.ok(await session.click(clickButton('Rename album…')), 'Rename album…');
  await session.waitFor(`return document.activeElement === document.querySelector('.cv-rename-dialog input[type="text"]')`, { what: 'the focus in the new name' });
  const round = ['both', 'Cancel', 'Rename', 'Close', 'New name'];
  const walk = async (press, count) => {
    const seen = [];
    for (let i = 0; i < count; i++) {
      await press();
      const at = await session.execute(focused);
      assert.ok(at.inDialog, `the focus left the dialog for ${at.name}`);
      seen.push(at.name);
    }
    return seen;
  };
  assert.deepEqual(await walk(() => keys(session, 'Tab'), round.length), round, 'Tab goes round the rename dialog');
  const back = [...round].reverse().slice(1).concat(round.at(-1));
  assert.deepEqual(await walk(() => keys(session, ['Shift', 'Tab']), round.length), back, "Shift+Tab by WebDriver's keys goes round the other way");
  // The display's own Shift+Tab; its focus moves once the key has reached the page.
  const step = async () => {
    const before = await session.execute(focused);
    xdo('key', 'shift+Tab');
    await session.waitFor(`const f = (() => { ${focused} })(); return f.name !== ${JSON.stringify(before.name)}`, { what: 'the focus moved by Shift+Tab' });
  };
  assert.deepEqual(await walk(step, round.length), back, "Shift+Tab by the display's keys goes round the other way");
  await session.screenshot(`${outDir}/rename-focus.png`);
  await keys(session, 'Escape');
  await session.waitFor(`return !document.querySelector('.cv-rename-dialog')`, { what: 'the rename dialog closed by Escape' });
  assert.deepEqual(await session.execute(focused), { name: 'Rename album…', inDialog: false }, 'the focus is back on the button that opened the dialog');

  // Auto-tag: the fixes lie inside the dialog, and the pointer applies two of the three.
  assert.ok(await session.click(clickButton('Auto-tag')), 'Auto-tag');
  await session.waitFor(`return document.querySelectorAll('.cv-mb-dialog tbody tr').length === 3`, { what: 'the three fixes' });
  const outside = await session.execute(`
    const box = document.querySelector('.cv-mb-dialog').getBoundingClientRect();
    return [...document.querySelectorAll('.cv-mb-dialog tr')].map((r) => r.getBoundingClientRect())
      .filter((r) => r.left < box.left || r.right > box.right || r.top < box.top || r.bottom > box.bottom).length;`);
  assert.equal(outside, 0, 'every row of fixes lies inside the dialog');
  assert.deepEqual(await session.execute(focused), { name: 'Apply 3 fixes', inDialog: true }, 'the focus on the default button');
  await session.screenshot(`${outDir}/auto-tag.png`);
  assert.ok(await session.click(`return document.querySelector('.cv-mb-dialog input[aria-label="Apply fix for paper moon"]')`), 'untick Paper Moon');
  await session.waitFor(`return [...document.querySelectorAll('.cv-mb-dialog button')].some((b) => b.textContent === 'Apply 2 fixes')`, { what: 'two fixes ticked' });
  assert.ok(await session.click(clickButton('Apply 2 fixes')), 'Apply 2 fixes');
  await session.waitFor(`return !document.querySelector('.cv-mb-dialog')`, { what: 'the dialog closed after applying' });
  assert.ok((await session.execute(toasts)).includes('Applied 2 tag fixes — library refreshed'), 'the success toast');
  // The written files are read again and the album page reloads with their titles.
  const want = ['Harbour Lights', 'paper moon', 'Slow Tide'].sort();
  const shown = `[...document.querySelectorAll('.cv-track-row .cv-track-title')].map((t) => t.textContent).sort().join('|')`;
  try {
    await session.waitFor(`return ${JSON.stringify(want.join('|'))} === ${shown}`, { what: 'the applied titles on the album page' });
  } catch (e) {
    throw new Error(`${e.message}; shown: ${await session.execute(`return ${shown}`)}`);
  }
});
