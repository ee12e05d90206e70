// Driven by ui_startup.sh through the end-to-end runner: starts the app on a generated library
// and, in the same rounds, a bare WebKitGTK page (the floor: the toolkit, the web process and
// one painted line, nothing of ours), one after the other in alternating order, and prints the
// time from the process start to the bare page's first paint and to the app's first paint and
// library shown (its stats row and first recently-added card): medians, spread, and the ratio
// of library shown to the floor beside its goal.
// usage: node ui_startup.mjs <driver url> <corvane binary> <output folder> <library.db> <music folder> <tracks> <bare page binary> [rounds]
import { readFileSync } from 'node:fs';
import { Session, scenarioArgs } from '../tests/e2e/webdriver.mjs';
import { processes, seedLibrary } from './ui_cpu.mjs';

const TICKS_PER_SEC = 100; // USER_HZ on Linux
const GOAL_RATIO = 1.5; // library shown, at most this many times the bare page's first paint
const { driver, binary } = await scenarioArgs();
const [seedDb, music, tracksArg, bare, roundsArg] = process.argv.slice(5);
const tracks = Number(tracksArg);
const rounds = Number(roundsArg ?? 7);
const port = new URL(driver).port;

// The browser process the driver started: the one named like `program` below this run's own driver.
function browserProcess(program) {
  const table = processes();
  const root = [...table].find(([, p]) => p.comm === 'WebKitWebDriver' && p.cmdline.includes(`--port=${port}`))?.[0];
  const found = [...table].find(([, p]) => p.ppid === root && p.cmdline[0] === program);
  if (!found) throw new Error(`no ${program} process below this run's driver`);
  return { pid: found[0], ...found[1] };
}

// Wall-clock milliseconds at which a process started (to the kernel's tick).
function startedAt(proc) {
  const uptime = Number(readFileSync('/proc/uptime', 'utf8').split(' ')[0]);
  return Date.now() - (uptime - proc.start / TICKS_PER_SEC) * 1000;
}

// The page's first contentful paint, as a time on the page's own clock.
const PAINT = `
  const paint = () => performance.getEntriesByType('paint').find((e) => e.name === 'first-contentful-paint');
  const painted = (then) => {
    if (paint()) return then(paint().startTime);
    new PerformanceObserver((list, observer) => {
      const entry = list.getEntries().find((e) => e.name === 'first-contentful-paint');
      if (!entry) return;
      observer.disconnect();
      then(entry.startTime);
    }).observe({ type: 'paint', buffered: true });
  };`;

// Runs in the bare page: answers its first paint.
const WATCH_BARE = `
  const done = arguments[arguments.length - 1];
  ${PAINT}
  painted((at) => done({ origin: performance.timeOrigin, paint: at }));`;

// Runs in the app's page: waits until the library shows and answers the page's clock readings.
const WATCH_APP = `
  const done = arguments[arguments.length - 1];
  const want = arguments[0];
  const EMPTY = 'Your library is empty';
  ${PAINT}
  let sawEmpty = !!document.body && document.body.textContent.includes(EMPTY);
  const shown = () => {
    const stats = document.querySelector('.cv-stats-row');
    return !!stats && stats.textContent.includes(want) && !!document.querySelector('.cv-grid .cv-album-card');
  };
  const answer = (late) => {
    const at = performance.now();
    painted((paint) => done({ origin: performance.timeOrigin, shown: at, late, sawEmpty, paint }));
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

const load = () => readFileSync('/proc/loadavg', 'utf8').split(' ').slice(0, 3).join(' ');

// Starts `program`, runs `watch` in its page and answers the readings as milliseconds after the
// process start; the next start waits until this process has gone.
async function timed(program, watch, args = []) {
  const session = await Session.start(driver, program);
  let pid;
  try {
    const proc = browserProcess(program);
    pid = proc.pid;
    const start = startedAt(proc);
    const page = await session.executeAsync(watch, args);
    const fromStart = (pageMs) => (pageMs == null ? null : page.origin + pageMs - start);
    return { load: page.origin - start, paint: fromStart(page.paint), shown: fromStart(page.shown), late: page.late, sawEmpty: page.sawEmpty };
  } finally {
    await session.close();
    while (pid && running(pid)) await new Promise((res) => setTimeout(res, 50));
  }
}

const bareRun = () => timed(bare, WATCH_BARE);
const appRun = () => {
  seedLibrary(seedDb, music);
  return timed(binary, WATCH_APP, [`${tracks.toLocaleString('en-US')} tracks`]);
};

const s = (ms) => (ms == null ? 'n/a' : `${(ms / 1000).toFixed(3)} s`);
const loadBefore = load();
// One start of each before the rounds: the first start of a program after a build pays for
// reading it from disk, which no later one does.
await bareRun();
await appRun();
const results = [];
for (let i = 0; i < rounds; i++) {
  // Alternating which goes first, so neither always starts on the heels of the other.
  const [first, second] = i % 2 ? [appRun, bareRun] : [bareRun, appRun];
  const a = await first();
  const b = await second();
  const [floor, app] = i % 2 ? [b, a] : [a, b];
  const ratio = app.shown / floor.paint;
  console.log(`round ${i + 1}: bare page load starts ${s(floor.load)}, first paint ${s(floor.paint)}; app page load starts ${s(app.load)}, first paint ${s(app.paint)}, ` +
    `library shown ${s(app.shown)} (${ratio.toFixed(2)}x the bare page)` +
    `${app.late ? ' (already shown when first looked: an upper bound)' : ''}${app.sawEmpty ? ', "Your library is empty" was shown' : ''}`);
  results.push({ floor, app, ratio });
}

const spread = (values) => `${s(Math.min(...values))}–${s(Math.max(...values))}`;
const figure = (name, values) => `${name} median ${s(median(values))} (spread ${spread(values)})`;
const floors = results.map((r) => r.floor.paint);
const shown = results.map((r) => r.app.shown);
const ratios = results.map((r) => r.ratio);
const paints = results.map((r) => r.app.paint).filter((p) => p != null);
const ratio = median(shown) / median(floors);
console.log(`start-up of a ${tracks.toLocaleString('en-US')}-track library, ${rounds} interleaved rounds; load average ${loadBefore} before, ${load()} after:`);
console.log(`  ${figure('bare WebKitGTK page load starts', results.map((r) => r.floor.load))}; ${figure('first paint', floors)}`);
console.log(`  ${figure('app page load starts', results.map((r) => r.app.load))}; ${figure('first paint', paints)}; ${figure('library shown', shown)}`);
console.log(`  library shown / bare page first paint: ${ratio.toFixed(2)}x (goal: at most ${GOAL_RATIO}x; ${(ratio / GOAL_RATIO).toFixed(2)}x the goal); ` +
  `per round ${Math.min(...ratios).toFixed(2)}x–${Math.max(...ratios).toFixed(2)}x, median ${median(ratios).toFixed(2)}x` +
  `${results.some((r) => r.app.sawEmpty) ? '; the empty state flashed in some rounds' : ''}`);
