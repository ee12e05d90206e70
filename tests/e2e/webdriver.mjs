// A small W3C WebDriver client over fetch, enough for our end-to-end runs.
import { execFileSync } from 'node:child_process';
import { mkdir, rm } from 'node:fs/promises';
import { join } from 'node:path';

export class Session {
  constructor(base, id) {
    this.base = base;
    this.id = id;
  }

  static async start(base, binary, { args = [], timeoutMs = 60000 } = {}) {
    const caps = {
      capabilities: {
        alwaysMatch: {
          'webkitgtk:browserOptions': { binary, args },
        },
      },
    };
    const res = await request(base, 'POST', '/session', caps, timeoutMs);
    return new Session(base, res.value.sessionId);
  }

  cmd(method, path, body) {
    return request(this.base, method, `/session/${this.id}${path}`, body);
  }

  async executeAsync(script, args = []) {
    const res = await this.cmd('POST', '/execute/async', { script, args });
    return res.value;
  }

  async execute(script, args = []) {
    const res = await this.cmd('POST', '/execute/sync', { script, args });
    return res.value;
  }

  // Polls a script until it returns a truthy value.
  async waitFor(script, { timeoutMs = 30000, intervalMs = 200, what = script } = {}) {
    const end = Date.now() + timeoutMs;
    let last;
    while (Date.now() < end) {
      try {
        last = await this.execute(script);
        if (last) return last;
      } catch (e) {
        last = e;
      }
      await new Promise((r) => setTimeout(r, intervalMs));
    }
    throw new Error(`timed out waiting for ${what} (last: ${last})`);
  }

  // Clicks an element with the pointer, as a user would: the element that `find` (a script body
  // returning an element or null) names is scrolled into view and the pointer pressed at its
  // centre, so whatever lies on top there gets the click. False when there is no such
  // element; an error when something else covers it.
  async click(find) {
    return this.#pointer(find, [{ type: 'pointerDown', button: 0 }, { type: 'pointerUp', button: 0 }]);
  }

  // Moves the pointer onto the element's centre, as `click` does, without pressing: what shows
  // only under the pointer (a row's buttons) then shows.
  async hover(find) {
    return this.#pointer(find, []);
  }

  async #pointer(find, then) {
    const spot = await this.execute(`
      const el = (() => { ${find} })();
      if (!el || el.disabled) return null;
      el.scrollIntoView({ block: 'center', inline: 'center' });
      const r = el.getBoundingClientRect();
      const x = Math.round(r.left + r.width / 2), y = Math.round(r.top + r.height / 2);
      const hit = document.elementFromPoint(x, y);
      const covered = hit && !el.contains(hit) && !hit.contains(el);
      return { x, y, covered: covered ? (hit.className || hit.tagName) : null };`);
    if (!spot) return false;
    if (spot.covered) throw new Error(`the element is covered by ${spot.covered}`);
    await this.cmd('POST', '/actions', {
      actions: [{
        type: 'pointer', id: 'mouse', parameters: { pointerType: 'mouse' },
        actions: [{ type: 'pointerMove', duration: 0, origin: 'viewport', x: spot.x, y: spot.y }, ...then],
      }],
    });
    return true;
  }

  // Resizes the main window and waits until the page has the new size.
  async resize(width, height) {
    await this.cmd('POST', '/window/rect', { width, height });
    await this.waitFor(`return innerWidth === ${width} && innerHeight === ${height}`, { what: `a ${width}×${height} window` });
  }

  // WebKitGTK's own screenshot call never completes under Xvfb, so the window is grabbed
  // from the X display instead (no window manager: the main window sits at 0,0).
  async screenshot(file, { width = 1440, height = 900 } = {}) {
    execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'x11grab', '-draw_mouse', '0', '-video_size', `${width}x${height}`,
      '-i', `${process.env.DISPLAY}+0,0`, '-frames:v', '1', '-y', file]);
  }

  async close() {
    try {
      await this.cmd('DELETE', '');
    } catch {
      // the app may already be gone
    }
  }
}

async function request(base, method, path, body, timeoutMs = 30000) {
  const res = await fetch(base + path, {
    method,
    headers: body ? { 'content-type': 'application/json' } : {},
    body: body ? JSON.stringify(body) : undefined,
    signal: AbortSignal.timeout(timeoutMs),
  });
  const json = await res.json();
  if (!res.ok) throw new Error(`${method} ${path}: ${res.status} ${JSON.stringify(json.value ?? json)}`);
  return json;
}

// The driver URL, the app binary and the output folder given by run-e2e.sh.
export async function scenarioArgs() {
  const [driver, binary, outDir] = process.argv.slice(2);
  await mkdir(outDir, { recursive: true });
  return { driver, binary, outDir };
}

// The music folder the open dialog answers with in automated runs (CORVANE_HARNESS_DIALOGS).
export function dialogFolder(name) {
  const dialogs = JSON.parse(process.env.CORVANE_HARNESS_DIALOGS ?? 'null');
  const folder = Array.isArray(dialogs?.open) ? dialogs.open[0] : dialogs?.open;
  if (!folder) {
    console.error(`${name}: set CORVANE_HARNESS_DIALOGS to {"open": ["<music folder>"]}`);
    process.exit(2);
  }
  return folder;
}

// Starts the app, runs the scenario, saves a screenshot when it fails, and exits 0 or 1.
export async function runScenario(name, body) {
  const { driver, binary, outDir } = await scenarioArgs();
  const session = await Session.start(driver, binary);
  let failed = false;
  try {
    await body(session, outDir);
    console.log(`${name}: ok`);
  } catch (e) {
    failed = true;
    console.error(`${name}: FAILED`, e);
    try {
      await session.screenshot(`${outDir}/${name}-failure.png`);
    } catch {}
  } finally {
    await session.close();
  }
  process.exit(failed ? 1 : 0);
}

// The X display's own pointer and keyboard (xdotool). WebDriver's pointer and keys go to the page
// without passing through the toolkit, which then never sees them: what the toolkit does with
// input itself (its tooltips) is driven with these. With no window manager the main window sits
// at 0,0, so page coordinates are screen coordinates.
export const xdo = (...args) => execFileSync('xdotool', args.map(String));

// The toolkit's tooltip windows now shown on the display, as "WxH+X+Y".
export function toolkitTooltips() {
  const tree = execFileSync('xwininfo', ['-root', '-children']).toString();
  const shown = [];
  for (const [, id] of tree.matchAll(/^\s+(0x[0-9a-f]+)/gm)) {
    try {
      const quiet = { stdio: ['ignore', 'pipe', 'ignore'] };
      const info = execFileSync('xwininfo', ['-id', id], quiet).toString();
      if (!/Map State: IsViewable/.test(info)) continue;
      if (!/_NET_WM_WINDOW_TYPE_TOOLTIP/.test(execFileSync('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], quiet).toString())) continue;
      shown.push(/-geometry (\S+)/.exec(info)?.[1] ?? id);
    } catch {
      // gone between the listing and the question
    }
  }
  return shown;
}

// Polls `check` (a plain or async function) until it returns a truthy value.
export async function waitUntil(check, { timeoutMs = 30000, intervalMs = 100, what = 'a condition' } = {}) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, intervalMs));
  }
}

// Page scripts shared by the scenarios; each returns what the page answered.
// Element finders for Session.click. button(label): the first enabled button whose own text
// (badges aside) is the label; labelled(label): the button with that aria-label.
export const clickButton = (label) => `
  const label = ${JSON.stringify(label)};
  const own = (b) => (b.querySelector('.cv-nav-label')?.textContent ?? b.textContent).trim();
  return [...document.querySelectorAll('button')].find((b) => own(b) === label && !b.disabled) ?? null;`;
export const clickLabel = (label) => `
  return document.querySelector('button[aria-label=${JSON.stringify(label)}]');`;
export const text = (selector) => `return document.querySelector(${JSON.stringify(selector)})?.textContent ?? null`;
// The player's state as the page's bridge answers it.
export const playerState = (session) =>
  session.executeAsync(`
    const done = arguments[arguments.length - 1];
    window.__CORVANE__.invoke('get_player_state', {}).then(done, (e) => done({ error: String(e) }));`);
export const toasts = 'return [...document.querySelectorAll(".cv-toast-text")].map((t) => t.textContent)';
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// A short sine-tone file with the given tags, written by the ffmpeg program.
export function writeTrack(file, tags, { seconds = 5, frequency = 440 } = {}) {
  const meta = Object.entries(tags).flatMap(([k, v]) => ['-metadata', `${k}=${v}`]);
  execFileSync('ffmpeg', ['-loglevel', 'error', '-f', 'lavfi', '-i', `sine=frequency=${frequency}:duration=${seconds}`,
    ...meta, '-y', file]);
}

// One album's tracks, in <folder>/<artist>/<album> of a folder emptied first: "<n> <title>.flac"
// with its title, number, artist and album, and the further `tags`; `options(i)` gives the
// i-th file's length and tone (writeTrack).
export async function writeAlbum(folder, { artist, album, titles, tags = {}, options = () => ({}) }) {
  await rm(folder, { recursive: true, force: true });
  await mkdir(join(folder, artist, album), { recursive: true });
  titles.forEach((title, i) => {
    writeTrack(join(folder, artist, album, `${i + 1} ${title}.flac`), { title, artist, album_artist: artist, album, track: i + 1, ...tags }, options(i));
  });
}

// WebDriver's key values.
export const KEY = { Tab: '\uE004', Enter: '\uE007', Shift: '\uE008', Control: '\uE009', Escape: '\uE00C', PageUp: '\uE00E', End: '\uE010', Home: '\uE011', Left: '\uE012', Up: '\uE013', Right: '\uE014', Down: '\uE015', S: 'S' };

// Real key presses, one after the other; a key given as [modifiers…, key] is pressed with them held.
export async function keys(session, ...names) {
  const actions = names.flatMap((name) => {
    const values = (Array.isArray(name) ? name : [name]).map((n) => KEY[n]);
    const key = values.pop();
    const press = [{ type: 'keyDown', value: key }, { type: 'keyUp', value: key }];
    return [...values.map((value) => ({ type: 'keyDown', value })), ...press, ...values.toReversed().map((value) => ({ type: 'keyUp', value }))];
  });
  await session.cmd('POST', '/actions', { actions: [{ type: 'key', id: 'keyboard', actions }] });
}

// From a fresh start: the first-run screen's folder button, then the shell.
export async function chooseMusicFolder(session) {
  await session.waitFor('return document.readyState === "complete" && !!window.__CORVANE__', { what: 'the page and its bridge' });
  await session.waitFor('return !!document.querySelector(".cv-firstrun")', { what: 'the first-run screen' });
  if (!(await session.click(clickButton('Choose your music folder')))) throw new Error('no folder button on the first-run screen');
  await session.waitFor('return !!document.querySelector(".cv-shell")', { what: 'the shell' });
}

// Sets a React-controlled input or select (found by the selector) as typing would.
export const fill = (selector, value) => `
  const el = document.querySelector(${JSON.stringify(selector)});
  if (!el || el.disabled) return false;
  const proto = el instanceof HTMLSelectElement ? HTMLSelectElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(proto, 'value').set.call(el, ${JSON.stringify(value)});
  el.dispatchEvent(new Event(el instanceof HTMLSelectElement ? 'change' : 'input', { bubbles: true }));
  return true;`;
// Sends one key press to the element (or the window without a selector).
export const press = (key, { selector = null, ctrl = false } = {}) => `
  const target = ${selector ? `document.querySelector(${JSON.stringify(selector)})` : 'window'};
  if (!target) return false;
  target.dispatchEvent(new KeyboardEvent('keydown', { key: ${JSON.stringify(key)}, ctrlKey: ${ctrl}, bubbles: true, cancelable: true }));
  return true;`;
export const texts = (selector) => `return [...document.querySelectorAll(${JSON.stringify(selector)})].map((e) => e.textContent)`;
