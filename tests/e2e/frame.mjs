// End-to-end: first run with a chosen music folder, the shell and its routes, the settings view.
// usage: node frame.mjs <driver url> <corvane binary> <output folder>
// The folder dialog is answered from CORVANE_HARNESS_DIALOGS ({"open": ["<folder>"]}); the
// folder is created here so the scan has something to walk.
import assert from 'node:assert/strict';
import { mkdir } from 'node:fs/promises';
import { clickButton, dialogFolder, runScenario, scenarioArgs, toasts } from './webdriver.mjs';

const { outDir } = await scenarioArgs();

const folder = dialogFolder('frame');
await mkdir(folder, { recursive: true });

const ROUTES = [
  ['Home', 'Home'],
  ['Albums', 'Albums'],
  ['Artists', 'Artists'],
  ['Songs', 'Songs'],
  ['Browse', 'Browse'],
  ['Folders', 'Folders'],
  ['Downloads', 'Downloads'],
  ['Library health', 'Library health'],
  ['Duplicates', 'Duplicates'],
  ['Soulseek', 'Soulseek'],
  ['Chat', 'Chat'],
  ['Settings', 'Settings'],
];

const heading = 'return document.querySelector(".cv-topbar-title")?.textContent ?? null';

await runScenario('frame', async (session) => {
  await session.waitFor('return document.readyState === "complete" && !!window.__CORVANE__', { what: 'the page and its bridge' });
  const screen = await session.waitFor(
    `if (document.querySelector('.cv-firstrun')) return 'first-run';
     if (document.querySelector('.cv-shell')) return 'shell';
     return null;`,
    { what: 'the first-run screen or the shell' },
  );
  assert.equal(screen, 'first-run', 'a fresh home starts on the first-run screen');
  await session.screenshot(`${outDir}/first-run.png`);

  assert.ok(await session.click(clickButton('Choose your music folder')), 'the folder button');
  try {
    await session.waitFor('return !!document.querySelector(".cv-shell")', { what: 'the shell after choosing a folder' });
  } catch (e) {
    throw new Error(`${e.message}; toasts: ${JSON.stringify(await session.execute(toasts))}`);
  }

  await session.waitFor(`return (${'() => { ' + heading + ' }'})() === 'Home'`, { what: 'the Home title' });
  await session.screenshot(`${outDir}/shell.png`);

  for (const [label, title] of ROUTES) {
    assert.ok(await session.click(clickButton(label)), `sidebar item ${label}`);
    await session.waitFor(`return (() => { ${heading} })() === ${JSON.stringify(title)}`, { what: `the ${title} view` });
  }

  const cards = await session.waitFor(
    `const c = [...document.querySelectorAll('.cv-settings-title')].map((h) => h.textContent);
     return c.length === 8 ? c : null;`,
    { what: 'the eight settings cards' },
  );
  assert.deepEqual(cards, ['Music folders', 'Library', 'Sound', 'Playback', 'Last.fm', 'Soulseek', 'Privacy', 'About']);
  const shown = await session.execute(
    `return [...document.querySelectorAll('.cv-folder-path')].map((p) => p.textContent)`,
  );
  assert.ok(shown.includes(folder), `the chosen folder is listed (${JSON.stringify(shown)})`);
  await session.waitFor('return document.body.innerText.includes("v0.1.52 · library rev")', { what: 'the About card' });
  // Let the toasts of the start-up fade before the picture.
  await new Promise((r) => setTimeout(r, 3500));
  await session.screenshot(`${outDir}/settings.png`);
  await session.execute('const p = document.querySelector(".cv-pane"); p.scrollTop = p.scrollHeight / 2;');
  await session.screenshot(`${outDir}/settings-middle.png`);
  await session.execute('const p = document.querySelector(".cv-pane"); p.scrollTop = p.scrollHeight;');
  await session.screenshot(`${outDir}/settings-end.png`);
});
