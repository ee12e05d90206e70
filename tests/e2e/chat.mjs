// End-to-end: the chat view and the party panel against the fake daemon's room feed. Connect,
// join a room from the directory, read and send lines, open a private conversation, start a
// party as host, add and reorder tracks, see a second user join it, and stay in the room
// through a settings change that restarts the daemon.
// usage: node chat.mjs <driver url> <corvane binary> <output folder> <fake-slskd binary>
// The fake daemon is installed as the app's daemon before the app starts. Run with
// CORVANE_HARNESS_DIALOGS={"open": ["<music folder>"], "confirm": true}, FAKE_SLSKD_LOG=<file>
// (the daemon's port is read from it) and CORVANE_AUDIO_OUTPUT=null.
import assert from 'node:assert/strict';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';
import { installFakeDaemon } from './fake_daemon.mjs';
import { chooseMusicFolder, clickButton, clickLabel, dialogFolder, fill, press, runScenario, scenarioArgs, sleep, texts, toasts, writeTrack } from './webdriver.mjs';

const { outDir } = await scenarioArgs();
const control = await installFakeDaemon('chat');

const ME = 'e2e-host';
const ROOM = 'lounge';
const ARTIST = 'The Lanterns';
const TITLES = ['Harbour Lights', 'Paper Moon'];
const folder = dialogFolder('chat');
await rm(folder, { recursive: true, force: true });
await mkdir(folder, { recursive: true });
TITLES.forEach((title, i) => writeTrack(join(folder, `0${i + 1} ${title}.flac`), { title, artist: ARTIST, album: 'Tidal Glass', track: i + 1 }, { seconds: 30 }));

const say = (username, message) => control('POST', '/control/events', [{ room: ROOM, username, message }]);

const hasToast = (wanted) => `return ${toasts.replace('return ', '')}.includes(${JSON.stringify(wanted)})`;
const title = 'return document.querySelector(".cv-chat-title")?.textContent ?? null';
// Each listed line as [author, text, own].
const shownLines = `return [...document.querySelectorAll('.cv-chat-line')].map((l) => [l.querySelector('.cv-chat-author').textContent, l.querySelector('.cv-chat-text').textContent, l.classList.contains('cv-chat-line--own')])`;
const lineShown = (author, text, own) => `return (() => { ${shownLines} })().some(([a, t, o]) => a === ${JSON.stringify(author)} && t === ${JSON.stringify(text)} && o === ${own})`;
const button = (selector, label) => `
  return [...document.querySelectorAll(${JSON.stringify(`${selector} button`)})].find((b) => (b.getAttribute('aria-label') ?? b.textContent.trim()) === ${JSON.stringify(label)} && !b.disabled) ?? null;`;
const queueTitles = `return [...document.querySelectorAll('.cv-party-entry-title')].map((t) => t.textContent)`;

await runScenario('chat', async (session) => {
  const must = async (finder, what) => assert.ok(await session.click(finder), what);
  await chooseMusicFolder(session);
  // The party's add field searches the library: the scan must have taken the tracks in.
  await must(clickButton('Songs'), 'sidebar Songs');
  await session.waitFor(`const t = [...document.querySelectorAll('.cv-track-title')].map((n) => n.textContent); return ${JSON.stringify(TITLES)}.every((x) => t.includes(x));`, { what: 'the tracks in the library', timeoutMs: 60000 });

  await must(clickButton('Settings'), 'sidebar Settings');
  await session.waitFor('return !!document.querySelector(\'input[placeholder="Soulseek username"]\')', { what: 'the Soulseek credentials' });
  // Filled again until the form takes it: the settings card may still be settling.
  const credentials = `
    const set = (selector, value) => {
      const el = document.querySelector(selector);
      if (!el || el.value === value) return;
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, value);
      el.dispatchEvent(new Event('input', { bubbles: true }));
    };
    set('input[placeholder="Soulseek username"]', ${JSON.stringify(ME)});
    set('input[placeholder="Soulseek password"]', 'not-a-secret');
    return !!(() => { ${clickButton('Save & Connect')} })();`;
  await session.waitFor(credentials, { what: 'the credentials taken' });
  await must(clickButton('Save & Connect'), 'Save & Connect');
  await session.waitFor(hasToast('Soulseek connected'), { what: 'the connected toast', timeoutMs: 60000 });

  // The directory, and the room's users as the daemon lists them.
  await control('POST', '/control/rooms/available', [
    { name: ROOM, userCount: 3, isPrivate: false },
    { name: 'hideout', userCount: 8, isPrivate: true },
  ]);
  await control('POST', `/control/rooms/users/${ROOM}`, [{ username: 'bob' }, { username: ME }, { username: 'amy' }]);

  await must(clickButton('Chat'), 'sidebar Chat');
  await session.waitFor(`return document.querySelector('.cv-chat-dirtoggle')?.textContent === 'Public rooms (2)'`, { what: 'the directory count', timeoutMs: 30000 });
  await must('return document.querySelector(".cv-chat-dirtoggle")', 'the directory toggle');
  await session.waitFor(`return document.querySelector('.cv-chat-dirroom[title="Private room"]')?.textContent === '# hideout8'`, { what: 'the private room entry' });
  await must(`return [...document.querySelectorAll('.cv-chat-dirroom')].find((b) => b.textContent.startsWith('# ${ROOM}')) ?? null`, 'the room in the directory');
  await session.waitFor(hasToast(`Joined ${ROOM}`), { what: 'the joined toast' });
  await session.waitFor(`${title.replace('return ', 'return (')}) === ${JSON.stringify(ROOM)}`, { what: 'the room thread' });
  await session.waitFor(`return document.querySelector('.cv-chat-count')?.textContent === '3 users here'`, { what: 'the room users' });
  assert.deepEqual(await session.execute(texts('.cv-chat-user-name')), [ME, 'amy', 'bob']);
  assert.deepEqual(await session.execute(texts('.cv-chat-thread .cv-chat-thread-name')), [`# ${ROOM}`]);

  // Read and send.
  await say('bob', 'hello from bob');
  await session.waitFor(lineShown('bob', 'hello from bob', false), { what: "bob's line", timeoutMs: 30000 });
  assert.ok(await session.execute(fill('.cv-chat-field', '  hi bob  ')));
  assert.ok(await session.execute(press('Enter', { selector: '.cv-chat-field' })));
  await session.waitFor(lineShown(ME, 'hi bob', true), { what: 'the own line', timeoutMs: 30000 });
  // A later line of bob's comes after the daemon's echo of ours: the echo added nothing.
  await say('bob', 'got it');
  await session.waitFor(lineShown('bob', 'got it', false), { what: "bob's answer", timeoutMs: 30000 });
  const lines = await session.execute(shownLines);
  assert.deepEqual(lines.map(([a, t]) => `${a}: ${t}`), ['bob: hello from bob', `${ME}: hi bob`, 'bob: got it']);
  await session.screenshot(`${outDir}/room.png`);

  // A private conversation from the users column.
  await session.hover(`return [...document.querySelectorAll('.cv-chat-user')].find((u) => u.textContent.startsWith('bob')) ?? null`);
  await must(clickLabel('Message bob'), 'Message bob');
  await session.waitFor(`${title.replace('return ', 'return (')}) === '@bob'`, { what: 'the private thread' });
  await control('POST', '/control/events', [{ from: 'bob', message: 'psst, over here' }]);
  await session.waitFor(lineShown('bob', 'psst, over here', false), { what: "bob's private line", timeoutMs: 30000 });
  // Typed again until Send can take it: the new thread may still be settling its field.
  await session.waitFor(`
    const field = document.querySelector('.cv-chat-field');
    if (field && field.value !== 'hey there') (() => { ${fill('.cv-chat-field', 'hey there')} })();
    const send = document.querySelector('button[aria-label="Send"]');
    return !!send && !send.disabled && document.querySelector('.cv-chat-field')?.value === 'hey there';`, { what: 'the private line typed' });
  await must(clickLabel('Send'), 'Send');
  await session.waitFor(lineShown('me', 'hey there', true), { what: 'the own private line', timeoutMs: 30000 });
  await session.waitFor(`return [...document.querySelectorAll('.cv-chat-thread .cv-chat-thread-name')].some((n) => n.textContent === '@ bob')`, { what: 'bob among the conversations' });
  await session.screenshot(`${outDir}/private.png`);

  // A party, hosted here.
  await must(`return document.querySelector('.cv-chat-thread-main[title="${ROOM}"]')`, 'the room row');
  await session.waitFor(`${title.replace('return ', 'return (')}) === ${JSON.stringify(ROOM)}`, { what: 'the room again' });
  await must(button('.cv-party', 'Start party'), 'Start party');
  await session.waitFor(hasToast("Party started — you're the host"), { what: 'the party toast' });
  await session.waitFor(`return document.querySelector('.cv-party-host')?.textContent === "you're the host"`, { what: 'the host panel' });
  await session.waitFor(`return !!document.querySelector('.cv-chat-thread-main[title="${ROOM}"] .cv-chat-partydot')`, { what: 'the live-party mark' });

  for (const [i, wanted] of TITLES.entries()) {
    assert.ok(await session.execute(fill('.cv-party-add', wanted.split(' ')[0])));
    await session.waitFor(`return [...document.querySelectorAll('.cv-party-result')].some((r) => r.textContent.startsWith(${JSON.stringify(wanted)}))`, { what: `the library match for ${wanted}` });
    await must(`return [...document.querySelectorAll('.cv-party-result')].find((r) => r.textContent.startsWith(${JSON.stringify(wanted)})) ?? null`, `the match ${wanted}`);
    await session.waitFor(hasToast(`Added “${wanted}”`), { what: `the added toast for ${wanted}` });
    await session.waitFor(`return (() => { ${queueTitles} })().length === ${i + 1}`, { what: `${i + 1} queued` });
  }
  assert.deepEqual(await session.execute(queueTitles), TITLES);
  await must(`return document.querySelector('.cv-party-entry button[aria-label="Move down"]')`, 'Move down on the first entry');
  await session.waitFor(`return JSON.stringify((() => { ${queueTitles} })()) === ${JSON.stringify(JSON.stringify([...TITLES].reverse()))}`, { what: 'the queue reordered' });
  await must(`return document.querySelector('.cv-party-entry-main[title="Play this"]')`, 'play the first entry');
  await session.waitFor(`return document.querySelector('.cv-party-state')?.textContent === '▶ playing' && document.querySelector('.cv-party-now-title')?.textContent === ${JSON.stringify(TITLES[1])}`, { what: 'the party playing', timeoutMs: 30000 });
  assert.equal(await session.execute('return document.querySelector(".cv-party-listeners .cv-chat-label")?.textContent'), '1 listener');
  await session.screenshot(`${outDir}/party-host.png`);

  // A second user joins through a party line in the room.
  await say('bob', '[cv-party]{"t":"join","id":"","member":"bob"}');
  await session.waitFor(`return [...document.querySelectorAll('.cv-party-chip')].map((c) => c.textContent).join(',') === ${JSON.stringify(`${ME},bob`)}`, { what: "bob's listener chip", timeoutMs: 30000 });
  assert.equal(await session.execute('return document.querySelector(".cv-party-listeners .cv-chat-label")?.textContent'), '2 listeners');
  await session.screenshot(`${outDir}/party-joined.png`);

  // Pausing comes back through the party's update.
  await must(button('.cv-party-now', 'Pause'), 'Pause');
  await session.waitFor(`return document.querySelector('.cv-party-state')?.textContent === '⏸ paused'`, { what: 'the party paused', timeoutMs: 30000 });
  assert.ok(await session.execute(`return !!document.querySelector('.cv-party-now button') && document.querySelector('.cv-party-now button').textContent.trim() === 'Resume'`));

  // Ending (confirmed by the harness's dialog answer) takes the panel back to its start.
  await must(button('.cv-party', 'End party'), 'End party');
  await session.waitFor(`return !!(() => { ${button('.cv-party', 'Start party')} })()`, { what: 'the party ended' });
  await session.waitFor(`return !document.querySelector('.cv-chat-thread-main[title="${ROOM}"] .cv-chat-partydot')`, { what: 'the live-party mark gone' });

  // New slot counts, which the daemon reads only at its start, restart it; the user is still
  // in the room afterwards.
  const daemonPid = async () => (await control('GET', '/control/info'))?.pid;
  const before = await daemonPid();
  await must(clickButton('Settings'), 'sidebar Settings');
  await session.waitFor(`
    const el = document.querySelector('input[aria-label="Upload slots"]');
    if (!el) return false;
    if (el.value !== '5') {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, '5');
      el.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return el.value === '5';`, { what: 'the upload slots moved' });
  await must(clickButton('Apply limits'), 'Apply limits');
  await session.waitFor(hasToast('Limits applied — new slot counts may restart the connection'), { what: 'the limits toast', timeoutMs: 60000 });
  // The old daemon is gone and the new one may not listen yet: a failed call is a "not yet".
  const rejoined = async () => {
    try {
      if ((await daemonPid()) === before) return false;
      const asked = await control('GET', '/control/requests');
      return asked.some((r) => r.method === 'POST' && r.path === '/api/v0/rooms/joined' && r.body === JSON.stringify(ROOM));
    } catch {
      return false;
    }
  };
  for (const deadline = Date.now() + 60000; !(await rejoined()); await sleep(200)) {
    if (Date.now() > deadline) throw new Error(`the restarted daemon was never asked to join ${ROOM}`);
  }
  await must(clickButton('Chat'), 'sidebar Chat after the restart');
  await must(`return document.querySelector('.cv-chat-thread-main[title="${ROOM}"]')`, 'the room row after the restart');
  await session.waitFor(`${title.replace('return ', 'return (')}) === ${JSON.stringify(ROOM)}`, { what: 'the room after the restart' });
  await session.waitFor(`return !document.querySelector('.cv-chat-left') && !!document.querySelector('.cv-chat-field')`, { what: 'the room still joined', timeoutMs: 30000 });
  // The new daemon is in the room: its lines come through.
  await say('bob', 'still with us?');
  await session.waitFor(lineShown('bob', 'still with us?', false), { what: "bob's line after the restart", timeoutMs: 30000 });
  await session.screenshot(`${outDir}/room-after-restart.png`);
});
