// Driven by ui_playback_cpu.sh through the end-to-end runner: opens Songs on the generated
// library, plays its first row and reads the web process's CPU time from /proc over 10 s of
// playback, then over 10 s paused.
// usage: node ui_playback_cpu.mjs <driver url> <corvane binary> <output folder>
import { readdirSync, readFileSync } from 'node:fs';
import { chooseMusicFolder, clickButton, clickLabel, runScenario, scenarioArgs, sleep } from '../tests/e2e/webdriver.mjs';

const WINDOW_MS = 10000;
const TICKS_PER_SEC = 100; // USER_HZ on Linux
const expected = Number(process.env.CV_BENCH_TRACKS ?? 1200);
const { driver } = await scenarioArgs();
const port = new URL(driver).port;

// pid -> { ppid, comm, cmdline } for every process we may read.
function processes() {
  const table = new Map();
  for (const name of readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, 'utf8');
      const close = stat.lastIndexOf(')');
      const comm = stat.slice(stat.indexOf('(') + 1, close);
      const ppid = Number(stat.slice(close + 2).split(' ')[1]);
      const cmdline = readFileSync(`/proc/${name}/cmdline`, 'utf8').split('\0');
      table.set(Number(name), { ppid, comm, cmdline });
    } catch {
      // the process ended while we looked
    }
  }
  return table;
}

// The web process below this run's own driver (other runs may be going on beside it).
function webProcess() {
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

async function measure(pid) {
  const t0 = process.hrtime.bigint();
  const c0 = cpuTicks(pid);
  await sleep(WINDOW_MS);
  const c1 = cpuTicks(pid);
  const secs = Number(process.hrtime.bigint() - t0) / 1e9;
  return ((c1 - c0) / TICKS_PER_SEC / secs) * 100;
}

await runScenario('ui_playback_cpu', async (session) => {
  await chooseMusicFolder(session);
  await session.waitFor(`return document.querySelector('.cv-stats-row')?.textContent.includes('${expected.toLocaleString('en-US')} tracks')`, {
    what: 'the scanned library',
    timeoutMs: 300000,
    intervalMs: 1000,
  });
  if (!(await session.click(clickButton('Songs')))) throw new Error('no Songs button');
  await session.waitFor('return document.querySelectorAll(".cv-track-row").length > 5', { what: 'the Songs rows' });
  // The first row's play button shows under the pointer only; a script click is enough here.
  await session.execute('document.querySelector(".cv-track-row .cv-track-play").click()');
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Pause'`, { what: 'playback' });
  await sleep(2000); // the start-up toasts and the first paints settle
  const pid = webProcess();
  const playing = await measure(pid);
  if (!(await session.click(clickLabel('Pause')))) throw new Error('no Pause button');
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Play'`, { what: 'paused' });
  const paused = await measure(pid);
  console.log(`web process CPU, Songs view of ${expected} tracks: playing ${playing.toFixed(1)} % of a core, paused ${paused.toFixed(1)} %`);
});
