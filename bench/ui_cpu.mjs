// The web process of one end-to-end run and its CPU share, read from /proc: shared by the
// benchmarks that time the real window.
import { copyFileSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton, sleep } from '../tests/e2e/webdriver.mjs';

const TICKS_PER_SEC = 100; // USER_HZ on Linux

/** pid -> { ppid, comm, start (clock ticks after boot), cmdline } for every process we may read. */
export function processes() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const fields = stat.slice(close + 2).split(' ');
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      table.set(Number(name), { ppid: Number(fields[1]), comm, start: Number(fields[19]), cmdline });
    } catch {
      // the process ended while we looked
    }
  }
  return table;
}

/** The web process below the run's own driver (other runs may be going on beside it). */
export function webProcess(driver) {
  const port = new URL(driver).port;
  const table = processes();
  const root = [...table].find(([, p]) => p.comm === 'WebKitWebDriver' && p.cmdline.includes(`--port=${port}`))?.[0];
  if (!root) throw new Error('no WebKitWebDriver for this run');
  const below = (pid) => {
    for (let p = table.get(pid); p; p = table.get(p.ppid)) if (p.ppid === root) return true;
    return false;
  };
  const web = [...table].filter(([pid, p]) => p.comm.startsWith('WebKitWebProces') && below(pid)).map(([pid]) => pid);
  if (web.length !== 1) throw new Error(`expected one web process, found ${web.length}`);
  return web[0];
}

function cpuTicks(pid) {
  const stat = readFileSync(`/proc/${pid}/stat`, 'utf8');
  const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

/** The process's share of one core, in per cent, over `ms` of wall time. */
export async function cpuShare(pid, ms) {
  const t0 = process.hrtime.bigint();
  const c0 = cpuTicks(pid);
  await sleep(ms);
  const c1 = cpuTicks(pid);
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  return ((c1 - c0) / TICKS_PER_SEC / secs) * 100;
}

/** The app process of the run: the browser that its own driver started. */
export function appProcess(driver) {
  const port = new URL(driver).port;
  const table = processes();
  const root = [...table].find(([, p]) => p.comm === 'WebKitWebDriver' && p.cmdline.includes(`--port=${port}`))?.[0];
  if (!root) throw new Error('no WebKitWebDriver for this run');
  const apps = [...table].filter(([, p]) => p.ppid === root && !p.comm.startsWith('WebKit')).map(([pid]) => pid);
  if (apps.length !== 1) throw new Error(`expected one app process, found ${apps.length}`);
  return apps[0];
}

/** The shares of one core, in per cent, of several processes over the same `ms` of wall time. */
export async function cpuShares(pids, ms) {
  const t0 = process.hrtime.bigint();
  const c0 = pids.map(cpuTicks);
  await sleep(ms);
  const c1 = pids.map(cpuTicks);
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  return pids.map((_, i) => ((c1[i] - c0[i]) / TICKS_PER_SEC / secs) * 100);
}

/** Puts a generated library and a settings file naming its music folder where the app looks. */
export function seedLibrary(seedDb, music) {
  const dataDir = join(process.env.XDG_DATA_HOME, 'Corvane');
  const configDir = join(process.env.XDG_CONFIG_HOME, 'Corvane');
  mkdirSync(dataDir, { recursive: true });
  mkdirSync(configDir, { recursive: true });
  // A fresh copy each time, so that no run starts from what the one before wrote.
  for (const extra of ['-wal', '-shm']) rmSync(join(dataDir, `library.db${extra}`), { force: true });
  copyFileSync(seedDb, join(dataDir, 'library.db'));
  writeFileSync(join(configDir, 'config.toml'), `music_folders = [${JSON.stringify(music)}]\n`);
}

/** Waits for the seeded library of `expected` tracks, opens Songs, plays its first row and lets
 * the start-up toasts and first paints settle. */
export async function playFirstSong(session, expected) {
  await session.waitFor(`return document.querySelector('.cv-stats-row')?.textContent.includes('${expected.toLocaleString('en-US')} tracks')`, {
    what: 'the library',
    timeoutMs: 300000,
    intervalMs: 1000,
  });
  if (!(await session.click(clickButton('Songs')))) throw new Error('no Songs button');
  await session.waitFor('return document.querySelectorAll(".cv-track-row").length > 5', { what: 'the Songs rows' });
  // The first row's play button shows under the pointer only; a script click is enough here.
  await session.execute('document.querySelector(".cv-track-row .cv-track-play").click()');
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Pause'`, { what: 'playback' });
  await sleep(2000);
}
