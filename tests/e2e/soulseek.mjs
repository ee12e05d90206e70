// End-to-end: the Soulseek view against the fake daemon. Connect from the settings, search,
// see the results grouped, download a folder, follow it to completion in the Downloads tab,
// see the tracks arrive in the library, add a wishlist entry, and show every tab.
// usage: node soulseek.mjs <driver url> <corvane binary> <output folder> <fake-slskd binary>
// The fake daemon is installed as the app's daemon before the app starts. Run with
// CORVANE_HARNESS_DIALOGS={"open": ["<music folder>"]}, FAKE_SLSKD_LOG=<file> (the daemon's
// port is read from it) and CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { installFakeDaemon } from './fake_daemon.mjs';
import { chooseMusicFolder, clickButton, dialogFolder, fill, runScenario, scenarioArgs, text, texts, toasts, writeTrack } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
// The fake daemon stands where the app installs the real one, at the pinned version.
const control = await installFakeDaemon('soulseek');

const folder = dialogFolder('soulseek');
await rm(folder, { recursive: true, force: true });
await mkdir(folder, { recursive: true });

// What the peers "send": real audio files, copied into the download folder on completion.
const ARTIST = 'The Lanterns';
const ALBUM = 'Tidal Glass';
const PEER_FOLDER = `Music\\${ARTIST} - ${ALBUM}`;
const ALBUM_FILES = ['01 Harbour Lights.flac', '02 Paper Moon.flac'];
const sources = join(outDir, 'sources');
await mkdir(sources, { recursive: true });
ALBUM_FILES.forEach((name, i) => {
  writeTrack(join(sources, name), { title: name.slice(3, -5), artist: ARTIST, album_artist: ARTIST, album: ALBUM, track: i + 1 }, { seconds: 3 });
});

const file = (filename, bitRate, size = 4_000_000) => ({ filename, size, bitRate, length: 181 });
const RESPONSES = [
  { username: 'alice', uploadSpeed: 2_500_000, hasFreeUploadSlot: true, files: ALBUM_FILES.map((name) => file(`${PEER_FOLDER}\\${name}`, 1000)) },
  { username: 'bob', uploadSpeed: 800_000, hasFreeUploadSlot: true, files: [file(`share\\${ARTIST} - Harbour Lights.mp3`, 320)] },
  { username: 'carol', uploadSpeed: 300_000, hasFreeUploadSlot: false, files: [file(`@@misc\\${ARTIST.toLowerCase()} - harbour lights.ogg`, 192)] },
];

/** The port of the daemon started last, from the fake's log. */

// A button by its text inside one part of the page (the tabs carry the same words).
const buttonIn = (selector, label) => `
  const scope = document.querySelector(${JSON.stringify(selector)});
  return scope ? [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled) ?? null : null;`;
const tab = (label) => `
  return [...document.querySelectorAll('[role="tab"]')].find((t) => t.querySelector('.cv-slsk-tab-label')?.textContent === ${JSON.stringify(label)}) ?? null;`;
const downloadStates = `return [...document.querySelectorAll('[aria-label="Downloads"] [role="rowgroup"] [role="row"]')].map((r) => r.querySelector('.cv-slsk-state')?.textContent)`;
const hasToast = (wanted) => `return ${toasts.replace('return ', '')}.includes(${JSON.stringify(wanted)})`;

// ---- Result actions at the smallest window --------------------------------------------------
// At 1080×700 (and at 1440×900) every row's actions lie inside the results table's visible box:
// nothing scrolls sideways, and the buttons take real pointer clicks.
const RESULT_ACTIONS = (username) => [`Message ${username}`, 'Watch for this release', 'Download', 'Download and play next when finished'];
const resultRow = (username) => `[...document.querySelectorAll('[aria-label="Results"] [role="rowgroup"] [role="row"]')].find((r) => r.querySelector('.cv-slsk-user')?.textContent.startsWith(${JSON.stringify(username)}))`;
const resultAction = (username, label) => `
  const row = ${resultRow(username)};
  return row ? [...row.querySelectorAll('.cv-slsk-actions button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)}) ?? null : null;`;
// What lies outside the table's box or the window, and whether anything scrolls sideways.
const actionsOutOfView = `
  const table = document.querySelector('[aria-label="Results"]');
  const box = table.getBoundingClientRect();
  const out = [];
  for (const b of table.querySelectorAll('[role="rowgroup"] .cv-slsk-actions button')) {
    const r = b.getBoundingClientRect();
    if (r.width === 0 || r.left < box.left || r.right > box.right || r.right > innerWidth) out.push(b.getAttribute('aria-label') ?? b.textContent.trim());
  }
  const pane = table.closest('.cv-pane');
  return { out, sideways: table.scrollWidth > table.clientWidth || table.scrollLeft !== 0 || (pane ? pane.scrollLeft !== 0 : false) };`;

// Result rows whose file name is hidden or cut (sideways, or past its two lines in a narrow
// pane): the folders give way first, and rows that share a folder could not be told apart.
const cutFileNames = `
  const out = [];
  for (const cell of document.querySelectorAll('[aria-label="Results"] [role="rowgroup"] .cv-slsk-file')) {
    const name = cell.querySelector('.cv-slsk-path-name');
    const r = name?.getBoundingClientRect();
    if (!name || r.width < 40 || r.right > cell.getBoundingClientRect().right || name.scrollWidth > name.clientWidth || name.scrollHeight > name.clientHeight + 1) out.push(cell.getAttribute('title'));
  }
  return out;`;
// The downloads album cards whose buttons do not sit on one line inside the card.
const brokenCardActions = `
  return [...document.querySelectorAll('.cv-dl-card')].filter((card) => {
    const box = card.getBoundingClientRect();
    const tops = [...card.querySelectorAll('.cv-dl-card-actions button')].map((b) => b.getBoundingClientRect());
    return new Set(tops.map((r) => Math.round(r.top + r.height / 2))).size !== 1 || tops.some((r) => r.left < box.left || r.right > box.right);
  }).map((card) => card.querySelector('.cv-dl-card-title')?.textContent);`;

async function resultActionsInView(session, control, outDir) {
  const must = async (finder, what) => assert.ok(await session.click(finder), what);
  await control('POST', '/control/search-script', { searchText: 'harbour lights', polls: 1, responses: RESPONSES });
  await must(clickButton('Soulseek'), 'sidebar Soulseek');
  await must(tab('Search'), 'the Search tab');
  await session.waitFor(`return !!document.querySelector('input[type="search"]')`, { what: 'the Search tab' });
  assert.ok(await session.execute(fill('input[type="search"]', 'harbour lights')));
  // The view chosen before, kept with the search, gives way to the list.
  await must(buttonIn('.cv-slsk-controls', 'List'), 'the List view');
  await must(buttonIn('.cv-slsk-bar-row', 'Search'), 'the Search button');
  await session.waitFor(`return document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent === '4 results'`, { what: 'four results', timeoutMs: 60000 });
  await session.waitFor('return document.querySelectorAll(".cv-toast").length === 0', { what: 'the toasts to fade' });

  for (const [width, height] of [[1440, 900], [1080, 700]]) {
    await session.resize(width, height);
    const seen = await session.execute(actionsOutOfView);
    assert.deepEqual(seen, { out: [], sideways: false }, `the result actions at ${width}×${height}`);
    for (const label of RESULT_ACTIONS('bob')) assert.ok(await session.execute(`return !!(() => { ${resultAction('bob', label)} })()`), `${label} on bob's row at ${width}×${height}`);
    assert.deepEqual(await session.execute(cutFileNames), [], `whole file names at ${width}×${height}`);
    await session.screenshot(`${outDir}/search-actions-${width}x${height}.png`, { width, height });
  }

  // At 1080×700: each click lands on its button, and none of them needed a sideways scroll.
  const clickAction = async (username, label, { leavesView = false } = {}) => {
    await must(resultAction(username, label), `${label} on ${username}'s row`);
    if (!leavesView) assert.equal((await session.execute(actionsOutOfView)).sideways, false, `no sideways scroll for ${label}`);
  };
  await clickAction('bob', 'Download');
  await session.waitFor(hasToast('Downloading 1 file from bob'), { what: 'the download toast for bob' });
  await clickAction('carol', 'Download and play next when finished');
  await session.waitFor(hasToast('Downloading 1 file from carol'), { what: 'the play-next toast for carol' });
  await clickAction('bob', 'Watch for this release');
  await session.waitFor(`return !!document.querySelector('[role="dialog"] input[placeholder="Album or song title"]')`, { what: 'the wishlist dialog' });
  await must(`return [...document.querySelectorAll('[role="dialog"] button')].find((b) => b.textContent.trim() === 'Cancel') ?? null`, 'the dialog\'s Cancel');
  await session.waitFor(`return !document.querySelector('[role="dialog"]')`, { what: 'the dialog to close' });
  // The chat view reads the room directory as it opens.
  await control('POST', '/control/rooms/available', [{ name: 'lanterns fans', userCount: 2, isPrivate: false }]);
  await clickAction('bob', 'Message bob', { leavesView: true });
  await session.waitFor(`return document.querySelector('.cv-chat-title')?.textContent === '@bob'`, { what: 'the conversation with bob' });

  // A room's thread header in the same narrow window keeps the name and the whole "Auto-share".
  await session.waitFor(`return document.querySelector('.cv-chat-dirtoggle')?.textContent === 'Public rooms (1)'`, { what: 'the room directory', timeoutMs: 30000 });
  await must('return document.querySelector(".cv-chat-dirtoggle")', 'the directory toggle');
  await must(`return [...document.querySelectorAll('.cv-chat-dirroom')].find((b) => b.textContent.startsWith('# lanterns fans')) ?? null`, 'the room in the directory');
  await session.waitFor(`return document.querySelector('.cv-chat-title')?.textContent === 'lanterns fans'`, { what: 'the room thread' });
  const header = await session.execute(`
    const pane = document.querySelector('.cv-chat-thread-pane').getBoundingClientRect();
    const whole = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && el.scrollWidth <= el.clientWidth && r.left >= pane.left && r.right <= pane.right; };
    return { title: whole(document.querySelector('.cv-chat-title')), autoShare: whole(document.querySelector('.cv-chat-autoshare')) };`);
  assert.deepEqual(header, { title: true, autoShare: true }, 'the room header at 1080×700');
  await session.screenshot(`${outDir}/chat-room-1080x700.png`, { width: 1080, height: 700 });
}

await runScenario('soulseek', async (session) => {
  const must = async (finder, what) => assert.ok(await session.click(finder), what);
  await chooseMusicFolder(session);

  // Connect from the settings.
  await must(clickButton('Settings'), 'sidebar Settings');
  await session.waitFor('return !!document.querySelector(\'input[placeholder="Soulseek username"]\')', { what: 'the Soulseek credentials' });
  assert.ok(await session.execute(fill('input[placeholder="Soulseek username"]', 'e2e-listener')));
  assert.ok(await session.execute(fill('input[placeholder="Soulseek password"]', 'not-a-secret')));
  await must(clickButton('Save & Connect'), 'Save & Connect');
  try {
    await session.waitFor(hasToast('Soulseek connected'), { what: 'the connected toast', timeoutMs: 60000 });
  } catch (e) {
    throw new Error(`${e.message}; toasts: ${JSON.stringify(await session.execute(toasts))}`);
  }

  await must(clickButton('Soulseek'), 'sidebar Soulseek');
  await session.waitFor(`return document.querySelector('.cv-slsk-status .cv-pill')?.textContent === 'Connected as e2e-listener'`, { what: 'the connected pill' });

  // Search; the fake answers this text after one poll.
  await control('POST', '/control/search-script', { searchText: 'lanterns', polls: 1, responses: RESPONSES });
  assert.ok(await session.execute(fill('input[type="search"]', 'lanterns')));
  await must(buttonIn('.cv-slsk-bar-row', 'Search'), 'the Search button');
  await session.waitFor(`return document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent === '4 results'`, { what: 'four results', timeoutMs: 60000 });
  const rows = await session.execute(texts('[aria-label="Results"] [role="rowgroup"] .cv-slsk-file'));
  assert.equal(rows.length, 4);
  await session.waitFor('return document.querySelectorAll(".cv-toast").length === 0', { what: 'the connect toasts to fade' });
  await session.screenshot(`${outDir}/search.png`);

  await must(clickButton('Releases'), 'the Releases view');
  await session.waitFor(`return document.querySelectorAll('.cv-slsk-group').length === 3`, { what: 'three releases' });
  // Two users' copies of one song, told apart from the album's numbered files.
  const releases = await session.execute(texts('.cv-slsk-group-title'));
  assert.deepEqual(releases.map((r) => r.toLowerCase()).sort(), ['01 harbour lights', '02 paper moon', 'harbour lights — the lanterns']);
  const release = await session.execute(`return [...document.querySelectorAll('.cv-slsk-group')].find((g) => /harbour lights — the lanterns/i.test(g.textContent))?.textContent ?? null`);
  assert.match(release ?? '', /2 files · best 320 kbps/);
  await session.screenshot(`${outDir}/search-releases.png`);

  await must(clickButton('Full albums'), 'the Full albums view');
  await session.waitFor(`return document.querySelector('.cv-slsk-card-title')?.textContent === ${JSON.stringify(ALBUM)}`, { what: 'the full album card' });
  assert.equal(await session.execute(text('.cv-slsk-search .cv-slsk-count')), '1 full album');
  await must(clickButton('Contents'), 'the album contents');
  await session.waitFor(`return document.querySelectorAll('.cv-slsk-panel-table tr').length === 2`, { what: 'the album panel' });
  await session.screenshot(`${outDir}/search-albums.png`);

  // Download the folder and follow it.
  await must(clickButton('Download album'), 'Download album');
  await session.waitFor(hasToast('Downloading 2 files from alice'), { what: 'the download toast' });
  await must(tab('Downloads'), 'the Downloads tab');
  await session.waitFor(`const s = (() => { ${downloadStates} })(); return s.length === 2 && s.every((x) => x === 'Waiting');`, { what: 'two waiting downloads', timeoutMs: 30000 });
  assert.equal(await session.execute(`return document.querySelector('[role="tab"][aria-selected="true"] .cv-badge')?.textContent`), '2');

  await control('POST', '/control/downloads/advance', { to: 'in_progress' });
  await session.waitFor(`const s = (() => { ${downloadStates} })(); return s.length === 2 && s.every((x) => x === 'Downloading');`, { what: 'two running downloads', timeoutMs: 30000 });
  const progress = await session.execute(`return [...document.querySelectorAll('[aria-label="Downloads"] [role="progressbar"]')].map((b) => b.getAttribute('aria-valuenow'))`);
  assert.deepEqual(progress, ['50', '50']);
  await session.screenshot(`${outDir}/downloads-running.png`);

  for (const name of ALBUM_FILES) {
    const changed = await control('POST', '/control/downloads/advance', { to: 'completed', filename: `${PEER_FOLDER}\\${name}`, copy_from: join(sources, name) });
    assert.equal(changed.length, 1, `the fake completed ${name}`);
  }
  await session.waitFor(`const s = (() => { ${downloadStates} })(); return s.length === 2 && s.every((x) => x === 'Done');`, { what: 'two finished downloads', timeoutMs: 30000 });
  assert.equal(await session.execute('return document.querySelectorAll(\'[aria-label="Downloads"] button[aria-label="Play in Corvane"]\').length'), 2);
  await session.screenshot(`${outDir}/downloads-done.png`);

  // The files land in the library: the downloads view scans its folder and lists the album.
  await must(clickButton('Downloads'), 'sidebar Downloads');
  await session.waitFor(`return document.querySelector('.cv-dl-card-title')?.textContent === ${JSON.stringify(ALBUM)}`, { what: 'the album in the downloads inbox', timeoutMs: 60000 });
  assert.match(await session.execute(text('.cv-dl-stats')), /^1 album · 2 tracks · /);
  for (const [width, height] of [[1080, 700], [1440, 900]]) {
    await session.resize(width, height);
    assert.deepEqual(await session.execute(brokenCardActions), [], `the album card's buttons on one line at ${width}×${height}`);
    await session.screenshot(`${outDir}/downloads-inbox-${width}x${height}.png`, { width, height });
  }
  // At 1440×900 the Tracks tab cuts no format and crowds no row buttons onto one another.
  await must('return [...document.querySelectorAll(\'[role="tab"]\')].find((t) => t.textContent.trim() === "Tracks") ?? null', 'the Tracks tab');
  await session.waitFor('return document.querySelectorAll(".cv-track-row").length === 2', { what: 'the inbox tracks' });
  const crowded = await session.execute(`
    return [...document.querySelectorAll('.cv-track-row')].flatMap((row) => {
      const format = row.querySelector('.cv-track-format');
      const out = format.scrollWidth > format.clientWidth ? ['format'] : [];
      const boxes = [...row.querySelectorAll('.cv-track-actions button, .cv-track-actions [role="radio"], .cv-track-actions [role="slider"]')].map((b) => b.getBoundingClientRect());
      boxes.forEach((b, i) => { if (i > 0 && b.left < boxes[i - 1].right - 0.5) out.push('actions overlap'); });
      if (boxes.some((b) => b.right > row.getBoundingClientRect().right)) out.push('actions outside the row');
      return out;
    });`);
  assert.deepEqual(crowded, [], 'the Tracks tab at 1440×900');
  await must(clickButton('Songs'), 'sidebar Songs');
  await session.waitFor(`const t = [...document.querySelectorAll('.cv-track-title')].map((n) => n.textContent); return t.includes('Harbour Lights') && t.includes('Paper Moon');`, { what: 'the downloaded tracks among the songs' });
  await session.screenshot(`${outDir}/library.png`);

  // A wishlist entry.
  await must(clickButton('Soulseek'), 'sidebar Soulseek again');
  await must(tab('Wishlist'), 'the Wishlist tab');
  await session.waitFor(`return document.querySelector('.cv-empty-title')?.textContent === 'Nothing on your wishlist'`, { what: 'the empty wishlist' });
  await must(clickButton('Add a release'), 'Add a release');
  await session.waitFor(`return !!document.querySelector('[role="dialog"] input[placeholder="Album or song title"]')`, { what: 'the wishlist dialog' });
  assert.ok(await session.execute(fill('[role="dialog"] input[placeholder="Album or song title"]', 'Paper Moon')));
  assert.ok(await session.execute(fill('[role="dialog"] input[placeholder="Optional"]', ARTIST)));
  await must(`return [...document.querySelectorAll('[role="dialog"] label')].find((l) => l.textContent.includes('Lossless only'))?.querySelector('input') ?? null`, 'the lossless box');
  await must(clickButton('Start watching'), 'Start watching');
  await session.waitFor(hasToast('Watching for “Paper Moon” on the network'), { what: 'the wishlist toast' });
  await session.waitFor(`return document.querySelector('.cv-slsk-wishlist .cv-slsk-count')?.textContent === '1 active watch'`, { what: 'the watch line' });
  const watch = await session.execute(text('.cv-slsk-watch'));
  assert.match(watch, /^Paper Moon — The Lanterns/);
  assert.match(watch, /lossless only/);
  await session.screenshot(`${outDir}/wishlist.png`);

  // Uploads, as the daemon lists them.
  const upload = (id, filename, state, bytes) => ({ id, username: 'dave', filename, size: 8_000_000, bytesTransferred: bytes, averageSpeed: 150_000, state, exception: null, placeInQueue: null });
  await control('POST', '/control/uploads', [
    { username: 'dave', directories: [{ directory: 'Shared\\Mine', files: [upload('u1', 'Shared\\Mine\\a.flac', 'InProgress', 2_000_000), upload('u2', 'Shared\\Mine\\b.flac', 'Completed, Succeeded', 8_000_000)] }] },
  ]);
  await must(tab('Uploads'), 'the Uploads tab');
  await session.waitFor(`return document.querySelector('.cv-slsk-uploads .cv-slsk-count')?.textContent === '1 active upload · 2 total'`, { what: 'the uploads', timeoutMs: 30000 });
  await session.screenshot(`${outDir}/uploads.png`);

  // Browse a user's shares.
  await control('POST', '/control/browse/alice', {
    directories: [{ name: PEER_FOLDER, fileCount: 2, files: ALBUM_FILES.map((name) => ({ filename: name, size: 4_000_000 })) }],
  });
  await must(tab('Browse users'), 'the Browse users tab');
  assert.ok(await session.execute(fill('input[placeholder="Username to browse"]', 'alice')));
  await must(buttonIn('.cv-slsk-browse', 'Browse'), 'Browse');
  await session.waitFor(`return document.querySelector('.cv-slsk-browse .cv-slsk-count')?.textContent === 'Shared by alice'`, { what: 'the shared tree' });
  await must('return document.querySelector(".cv-slsk-tree-folder")', 'the shared folder');
  await session.waitFor(`return document.querySelectorAll('.cv-slsk-tree-file').length === 2`, { what: 'the folder opened' });
  await session.screenshot(`${outDir}/browse.png`);

  // The search made before the view was left for the downloads and the songs is still there:
  // its query, its results and the Full albums view.
  await must(tab('Search'), 'the Search tab');
  await session.waitFor(`return !!document.querySelector('input[type="search"]')`, { what: 'the Search tab' });
  const kept = await session.execute(`return [document.querySelector('input[type="search"]').value, document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent, document.querySelector('.cv-slsk-card-title')?.textContent]`);
  assert.deepEqual(kept, ['lanterns', '1 full album', ALBUM], 'the search kept over leaving the view');

  await resultActionsInView(session, control, outDir);
});
