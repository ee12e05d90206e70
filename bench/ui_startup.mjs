// Driven by ui_startup.sh through the end-to-end runner: starts the app several times on a
// generated library and prints the medians of the time from the process start to the first
// paint and to the home view showing the library (its stats row and first recently-added card).
// usage: node ui_startup.mjs <driver url> <corvane binary> <output folder> <library.db> <music folder> <tracks> [runs]
import { readFileSync } from 'node:fs';
import { Session, scenarioArgs } from '../tests/e2e/webdriver.mjs';
import { processes, seedLibrary } from './ui_cpu.mjs';

const TICKS_PER_SEC = 100; // USER_HZ on Linux
const { driver, binary } = await scenarioArgs();
const [seedDb, music, tracksArg, runsArg] = process.argv.slice(5);
const tracks = Number(tracksArg);
const runs = Number(runsArg ?? 5);
const port = new URL(driver).port;

// The app's process: the one named like the binary below this run's own driver.
function appProcess() {
  const table = processes();
  const root = [...table].find(([, p]) => p.comm === 'WebKitWebDriver' && p.cmdline.includes(`--port=${port}`))?.[0];
  const app = [...table].find(([, p]) => p.ppid === root && p.cmdline[0] === binary);
  if (!app) throw new Error('no app process below this run\'s driver');
  return { pid: app[0], ...app[1] };
}

// Wall-clock milliseconds at which a process started (to the kernel's tick).
function startedAt(proc) {
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - proc.start / TICKS_PER_SEC) * 1000;
}

// Runs in the page: waits until the library shows and answers the page's own clock readings.
const WATCH = `
  const done = arguments[arguments.length - 1];
  const want = arguments[0];
  const injected = performance.now();
  const EMPTY = 'Your library is empty';
  let sawEmpty = !!document.body && document.body.textContent.includes(EMPTY);
  const shown = () => {
    const stats = document.querySelector('.cv-stats-row');
    return !!stats && stats.textContent.includes(want) && !!document.querySelector('.cv-grid .cv-album-card');
  };
  const answer = (late) => {
    const paint = performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
    done({ origin: performance.timeOrigin, injected, shown: performance.now(), late, sawEmpty, paint: paint ? paint.startTime : null });
  };
  if (shown()) {
    answer(true);
  } else {
    const watcher = new MutationObserver((records) => {
      // Added nodes, also those replaced again before this ran.
      for (const r of records) for (const n of r.addedNodes) if (n.textContent.includes(EMPTY)) sawEmpty = true;
      if (!shown()) return;
      watcher.disconnect();
      answer(false);
    });
    watcher.observe(document.documentElement, { childList: true, subtree: true, characterData: true });
  }`;

function running(pid) {
  try {
    return !readFileSync(`/proc/${pid}/stat`, 'utf8').includes(') Z');
  } catch {
    return false;
  }
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
}

async function oneRun() {
  seedLibrary(seedDb, music);

  const session = await Session.start(driver, binary);
  try {
    const proc = appProcess();
    const start = startedAt(proc);
    const page = await session.executeAsync(WATCH, [`${tracks.toLocaleString('en-US')} tracks`]);
    const fromStart = (pageMs) => page.origin + pageMs - start;
    return {
      pid: proc.pid,
      load: page.origin - start,
      paint: page.paint == null ? null : fromStart(page.paint),
      shown: fromStart(page.shown),
      late: page.late,
      sawEmpty: page.sawEmpty,
    };
  } finally {
    await session.close();
  }
}

const results = [];
for (let i = 0; i < runs; i++) {
  const r = await oneRun();
  // The next run starts once this app has gone.
  while (running(r.pid)) await new Promise((res) => setTimeout(res, 50));
  const fmt = (ms) => (ms == null ? 'n/a' : `${(ms / 1000).toFixed(3)} s`);
  console.log(`run ${i + 1}: page load starts ${fmt(r.load)}, first paint ${fmt(r.paint)}, library shown ${fmt(r.shown)}` +
    `${r.late ? ' (already shown when first looked: an upper bound)' : ''}${r.sawEmpty ? ', "Your library is empty" was shown' : ''}`);
  results.push(r);
}
const paints = results.map((r) => r.paint).filter((p) => p != null);
console.log(`start-up of a ${tracks.toLocaleString('en-US')}-track library, median of ${runs} runs: ` +
  `first paint ${paints.length ? `${(median(paints) / 1000).toFixed(3)} s` : 'n/a'}, ` +
  `library shown ${(median(results.map((r) => r.shown)) / 1000).toFixed(3)} s` +
  `${results.some((r) => r.sawEmpty) ? '; the empty state flashed in some runs' : ''}`);
