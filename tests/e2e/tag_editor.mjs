// End-to-end: a scanned track's tags are edited from its row in the songs view; the file
// is written and re-imported, and the row and a fresh editor show the change.
// usage: node tag_editor.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}).
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { chooseMusicFolder, clickButton, clickLabel, dialogFolder, runScenario, scenarioArgs, toasts, writeTrack } from './webdriver.mjs';

const { outDir } = await scenarioArgs();

const folder = dialogFolder('tag_editor');

const OLD = 'Harbour Lights';
const NEW = 'Harbour Lights (Live)';
await rm(folder, { recursive: true, force: true });
await mkdir(join(folder, 'Album'), { recursive: true });
writeTrack(join(folder, 'Album', '01.flac'), { title: OLD, artist: 'The Lanterns', album: 'Tidal Glass' });

const tagInput = (label) => `[...document.querySelectorAll('.cv-tag-dialog .cv-tag-field')]
  .find((f) => f.querySelector('span')?.textContent === ${JSON.stringify(label)})?.querySelector('input')`;

await runScenario('tag_editor', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`const s = document.querySelector('.cv-stats-row'); return !!s && s.textContent.includes('1 track')`, {
    what: 'the scanned track',
    timeoutMs: 60000,
  });

  assert.ok(await session.click(clickButton('Songs')), 'sidebar Songs');
  await session.waitFor(`return document.querySelector('.cv-track-row .cv-track-title')?.textContent === ${JSON.stringify(OLD)}`, { what: 'the song row' });
  assert.ok(await session.click(clickLabel(`Edit tags for ${OLD}`)), 'the Edit tags button');
  await session.waitFor(`return ${tagInput('Title')}?.value === ${JSON.stringify(OLD)}`, { what: 'the loaded tags' });
  await session.screenshot(`${outDir}/tag-editor.png`);

  await session.execute(`
    const input = ${tagInput('Title')};
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, ${JSON.stringify(NEW)});
    input.dispatchEvent(new Event('input', { bubbles: true }));`);
  assert.ok(await session.click(clickButton('Save tags')), 'the Save tags button');
  try {
    await session.waitFor(`return !document.querySelector('.cv-tag-dialog')`, { what: 'the dialog closed' });
  } catch (e) {
    throw new Error(`${e.message}; toasts: ${JSON.stringify(await session.execute(toasts))}`);
  }
  assert.ok((await session.execute(toasts)).includes('Tags saved — library refreshed'), 'the success toast');

  // The re-import ends with "library://changed"; the view reloads with the file's title.
  await session.waitFor(`return document.querySelector('.cv-track-row .cv-track-title')?.textContent === ${JSON.stringify(NEW)}`, {
    what: 'the row with the new title',
  });
  assert.ok(await session.click(clickLabel(`Edit tags for ${NEW}`)), 'the Edit tags button again');
  await session.waitFor(`return ${tagInput('Title')}?.value === ${JSON.stringify(NEW)}`, { what: 'the file holding the new title' });
  await session.screenshot(`${outDir}/tag-editor-saved.png`);
});
