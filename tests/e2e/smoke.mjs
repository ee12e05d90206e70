// End-to-end smoke: the real app in a window, driven through WebKitWebDriver.
// usage: node smoke.mjs <driver url> <corvane binary> <output folder>
import assert from 'node:assert/strict';
import { runScenario, scenarioArgs } from './webdriver.mjs';

const { outDir } = await scenarioArgs();

await runScenario('smoke', async (session) => {
  await session.waitFor('return document.readyState === "complete" && !!window.__CORVANE__', {
    what: 'the page and its bridge',
  });
  assert.equal(await session.execute('return document.title'), 'Corvane');
  // A first start with no music folder lands on the first-run screen.
  await session.waitFor('return document.body.innerText.includes("Choose your music folder")', {
    what: 'the first-run screen',
  });

  const rejection = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__CORVANE__.invoke('nope', {}).then(
      (v) => done({ resolved: v }),
      (e) => done({ rejected: String(e) }));
  `);
  assert.deepEqual(rejection, { rejected: 'Command nope not found' });

  const opener = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__CORVANE__.invoke('plugin:opener|open_url', { url: 'file:///etc/passwd' }).then(
      (v) => done({ resolved: v }),
      (e) => done({ rejected: String(e) }));
  `);
  assert.ok(opener.rejected, 'a file link must not be opened');

  // The dialog plugin's page script routes window.confirm through the native side; in
  // automated runs its answer comes from the environment.
  const confirmed = await session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.confirm('Sure?').then(done, (e) => done('rejected: ' + e));
  `);
  assert.equal(confirmed, true);

  await session.screenshot(`${outDir}/smoke.png`);
});
