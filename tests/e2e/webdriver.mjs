// A small W3C WebDriver client over fetch, enough for our end-to-end runs.
import { execFileSync } from 'node:child_process';
import { mkdir } from 'node:fs/promises';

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
