// End-to-end: a finished download reaches the library on its own. Connect, search, download
// one file into the default download folder (outside the music folder), let the fake daemon
// finish it, and find the track in Songs without ever opening the Downloads view.
// usage: node downloads.mjs <driver url> <corvane binary> <output folder> <fake-slskd binary>
// The fake daemon is installed as the app's daemon before the app starts. Run with
// CORVANE_HARNESS_DIALOGS={"open": ["<music folder>"]}, FAKE_SLSKD_LOG=<file> (the daemon's
// port is read from it) and CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { installFakeDaemon } from './fake_daemon.mjs';
import { chooseMusicFolder, clickButton, dialogFolder, fill, runScenario, scenarioArgs, toasts, writeTrack } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const control = await installFakeDaemon('downloads');

const ARTIST = 'The Lanterns';
const HOME_TITLE = 'Harbour Lights';
const FETCHED_TITLE = 'Paper Moon';
const folder = dialogFolder('downloads');
await rm(folder, { recursive: true, force: true });
await mkdir(folder, { recursive: true });
writeTrack(join(folder, `01 ${HOME_TITLE}.flac`), { title: HOME_TITLE, artist: ARTIST, album: 'Tidal Glass', track: 1 }, { seconds: 3 });
// What the peer "sends": a real audio file, copied into the download folder on completion.
const sources = join(outDir, 'sources');
await mkdir(sources, { recursive: true });
const source = join(sources, '02 Paper Moon.flac');
writeTrack(source, { title: FETCHED_TITLE, artist: ARTIST, album: 'Tidal Glass', track: 2 }, { seconds: 3 });
const REMOTE = `Music\\${ARTIST} - Tidal Glass\\02 Paper Moon.flac`;

const hasToast = (wanted) => `return ${toasts.replace('return ', '')}.includes(${JSON.stringify(wanted)})`;
const songTitles = `return [...document.querySelectorAll('.cv-track-title')].map((n) => n.textContent)`;
const buttonIn = (selector, label) => `
  const scope = document.querySelector(${JSON.stringify(selector)});
  return scope ? [...scope.querySelectorAll('button')].find((b) => b.textContent.trim() === ${JSON.stringify(label)} && !b.disabled) ?? null : null;`;
const resultAction = (username, label) => `
  const row = [...document.querySelectorAll('[aria-label="Results"] [role="rowgroup"] [role="row"]')].find((r) => r.querySelector('.cv-slsk-user')?.textContent.startsWith(${JSON.stringify(username)}));
  return row ? [...row.querySelectorAll('.cv-slsk-actions button')].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)}) ?? null : null;`;

await runScenario('downloads', async (session) => {
  const must = async (finder, what) => assert.ok(await session.click(finder), what);
  await chooseMusicFolder(session);
  await must(clickButton('Songs'), 'sidebar Songs');
  await session.waitFor(`return (() => { ${songTitles} })().includes(${JSON.stringify(HOME_TITLE)})`, { what: 'the music folder scanned', timeoutMs: 60000 });

  await must(clickButton('Settings'), 'sidebar Settings');
  await session.waitFor('return !!document.querySelector(\'input[placeholder="Soulseek username"]\')', { what: 'the Soulseek credentials' });
  assert.ok(await session.execute(fill('input[placeholder="Soulseek username"]', 'e2e-fetcher')));
  assert.ok(await session.execute(fill('input[placeholder="Soulseek password"]', 'not-a-secret')));
  await must(clickButton('Save & Connect'), 'Save & Connect');
  await session.waitFor(hasToast('Soulseek connected'), { what: 'the connected toast', timeoutMs: 60000 });

  await control('POST', '/control/search-script', {
    searchText: 'paper moon',
    polls: 1,
    responses: [{ username: 'alice', uploadSpeed: 2_500_000, hasFreeUploadSlot: true, files: [{ filename: REMOTE, size: 4_000_000, bitRate: 1000, length: 181 }] }],
  });
  await must(clickButton('Soulseek'), 'sidebar Soulseek');
  await session.waitFor(`return !!document.querySelector('input[type="search"]')`, { what: 'the Search tab' });
  assert.ok(await session.execute(fill('input[type="search"]', 'paper moon')));
  await must(buttonIn('.cv-slsk-bar-row', 'Search'), 'the Search button');
  await session.waitFor(`return document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent === '1 result'`, { what: 'the result', timeoutMs: 60000 });
  await must(buttonIn('.cv-slsk-controls', 'List'), 'the List view');
  await must(resultAction('alice', 'Download'), "Download on alice's row");
  await session.waitFor(hasToast('Downloading 1 file from alice'), { what: 'the download toast' });

  const done = await control('POST', '/control/downloads/advance', { to: 'completed', filename: REMOTE, copy_from: source });
  assert.equal(done.length, 1, 'the fake completed the download');
  // Straight to Songs: the finished file must be a library track without the Downloads view.
  await must(clickButton('Songs'), 'sidebar Songs again');
  await session.waitFor(`const t = (() => { ${songTitles} })(); return t.includes(${JSON.stringify(FETCHED_TITLE)}) && t.includes(${JSON.stringify(HOME_TITLE)});`, { what: 'the downloaded track among the songs', timeoutMs: 60000 });
  await session.screenshot(`${outDir}/songs.png`);
});
