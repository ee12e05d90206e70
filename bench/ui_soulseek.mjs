// Driven by ui_soulseek.sh through the end-to-end runner, against the fake daemon: times a
// search of 5,000 results from the click to the rows shown and painted, beside a search of 4
// results through the same polls (the difference is what showing the rows costs), then reads
// the web process's CPU share over 10 s with 5,000 running downloads listed, beside 5.
// usage: node ui_soulseek.mjs <driver url> <corvane binary> <output folder> <fake-slskd binary>
import { installFakeDaemon } from '../tests/e2e/fake_daemon.mjs';
import { chooseMusicFolder, clickButton, fill, runScenario, scenarioArgs, sleep, toasts } from '../tests/e2e/webdriver.mjs';
import { cpuShare, webProcess } from './ui_cpu.mjs';

const RUNS = Number(process.env.CV_BENCH_RUNS ?? 5);
const WINDOW_MS = 10000;
// What reaches the page while the CPU share is read.
const EVENTS = ['transfer://update', 'slsk://status', 'player://event', 'library://changed', 'chat://rooms', 'chat://message', 'party://update'];
const { driver } = await scenarioArgs();
const control = await installFakeDaemon('ui_soulseek');

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const guid = (n) => `00000000-0000-4000-8000-${n.toString(16).padStart(12, '0')}`;

// `count` results from `count / 10` users, ten files each.
function responses(count) {
  return Array.from({ length: Math.ceil(count / 10) }, (_, u) => ({
    username: `peer${u}`,
    uploadSpeed: 1_000_000 + u,
    hasFreeUploadSlot: u % 3 !== 0,
    files: Array.from({ length: Math.min(10, count - u * 10) }, (_, f) => ({
      filename: `Music\\Artist ${u}\\Album ${u}\\${String(f + 1).padStart(2, '0')} Song ${u}-${f}.flac`,
      size: 20_000_000 + f,
      bitRate: 1000,
      length: 200 + f,
    })),
  }));
}

// `count` running downloads from `count / 100` users.
function downloads(count) {
  return Array.from({ length: Math.ceil(count / 100) }, (_, u) => {
    const directory = `Music\\Artist ${u}\\Album ${u}`;
    const files = Array.from({ length: Math.min(100, count - u * 100) }, (_, f) => ({
      id: guid(u * 100 + f + 1),
      username: `peer${u}`,
      filename: `${directory}\\${String(f + 1).padStart(3, '0')} Song.flac`,
      size: 30_000_000,
      bytesTransferred: 10_000_000 + f,
      averageSpeed: 250_000,
      state: 'InProgress',
      exception: null,
      placeInQueue: null,
    }));
    return { username: `peer${u}`, directories: [{ directory, files }] };
  });
}

// Milliseconds from the Search click to the count line with every row there (`shown`) and to
// two frames later (`painted`), timed in the page.
async function timeSearch(session, text, count) {
  await control('POST', '/control/search-script', { searchText: text, polls: 1, responses: responses(count) });
  const line = `${count.toLocaleString('en-US')} results`;
  await session.execute(`
    const b = window.__bench = { start: 0, shown: 0, painted: 0 };
    addEventListener('pointerdown', () => { b.start = performance.now(); }, { capture: true, once: true });
    const seen = () => document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent?.startsWith(${JSON.stringify(line)}) &&
      document.querySelector('[aria-label="Results"] [role="rowgroup"] .cv-slsk-file');
    const watch = new MutationObserver(() => {
      if (b.shown || !seen()) return;
      b.shown = performance.now();
      watch.disconnect();
      requestAnimationFrame(() => requestAnimationFrame(() => { b.painted = performance.now(); }));
    });
    watch.observe(document.body, { subtree: true, childList: true, characterData: true });
    return true;`);
  if (!(await session.execute(fill('input[type="search"]', text)))) throw new Error('no search field');
  const search = `const s = document.querySelector('.cv-slsk-bar-row'); return s ? [...s.querySelectorAll('button')].find((b) => b.textContent.trim() === 'Search' && !b.disabled) ?? null : null;`;
  if (!(await session.click(search))) throw new Error('no Search button');
  await session.waitFor('return window.__bench.painted > 0', { what: `${line} painted`, timeoutMs: 120000, intervalMs: 50 });
  const b = await session.execute('return window.__bench');
  return { shown: b.shown - b.start, painted: b.painted - b.start };
}

await runScenario('ui_soulseek', async (session) => {
  const must = async (finder, what) => {
    if (!(await session.click(finder))) throw new Error(`no ${what}`);
  };
  await chooseMusicFolder(session);
  await must(clickButton('Settings'), 'Settings');
  await session.waitFor('return !!document.querySelector(\'input[placeholder="Soulseek username"]\')', { what: 'the Soulseek credentials' });
  await session.execute(fill('input[placeholder="Soulseek username"]', 'bench-listener'));
  await session.execute(fill('input[placeholder="Soulseek password"]', 'not-a-secret'));
  await must(clickButton('Save & Connect'), 'Save & Connect');
  await session.waitFor(`return ${toasts.replace('return ', '')}.includes('Soulseek connected')`, { what: 'the connected toast', timeoutMs: 60000 });
  await must(clickButton('Soulseek'), 'Soulseek');
  await session.waitFor('return !!document.querySelector(\'input[type="search"]\')', { what: 'the search tab' });

  const small = [];
  const large = [];
  for (let i = 0; i < RUNS; i++) {
    small.push(await timeSearch(session, `small ${i}`, 4));
    large.push(await timeSearch(session, `large ${i}`, 5000));
  }
  const row = (label, xs) =>
    `${label}: shown ${median(xs.map((x) => x.shown)).toFixed(0)} ms, painted ${median(xs.map((x) => x.painted)).toFixed(0)} ms`;
  console.log(`search, click to rows (median of ${RUNS}; the same polls in both)`);
  console.log(`  ${row('4 results', small)}`);
  console.log(`  ${row('5,000 results', large)}`);
  const cost = median(large.map((x) => x.painted)) - median(small.map((x) => x.painted));
  console.log(`  showing 5,000 results costs ${cost.toFixed(0)} ms more (goal: under 300 ms)`);

  const tab = (label) => `return [...document.querySelectorAll('[role="tab"]')].find((t) => t.querySelector('.cv-slsk-tab-label')?.textContent === ${JSON.stringify(label)}) ?? null;`;
  await must(tab('Downloads'), 'the Downloads tab');
  const pid = webProcess(driver);
  const share = {};
  const events = {};
  for (const count of [5, 5000]) {
    await control('POST', '/control/downloads', downloads(count));
    const line = `${count.toLocaleString('en-US')} active download${count === 1 ? '' : 's'}`;
    await session.waitFor(`return document.querySelector('.cv-slsk-downloads .cv-slsk-count')?.textContent === ${JSON.stringify(line)}`, {
      what: line,
      timeoutMs: 120000,
    });
    await sleep(2000); // the first paints settle
    await session.execute(`
      const seen = window.__benchEvents = {};
      for (const name of ${JSON.stringify(EVENTS)})
        window.__CORVANE__.listen(name, (p) => { const e = (seen[name] ??= { events: 0, rows: 0 }); e.events += 1; e.rows += Array.isArray(p) ? p.length : 0; });
      return true;`);
    share[count] = await cpuShare(pid, WINDOW_MS);
    events[count] = await session.execute('return window.__benchEvents');
  }
  for (const count of [5, 5000]) console.log(`  events in the window with ${count}: ${JSON.stringify(events[count])}`);
  console.log(`web process CPU with the Downloads tab open: 5 downloads ${share[5].toFixed(1)} %, 5,000 downloads ${share[5000].toFixed(1)} % of a core (goal: under 5 %)`);
});
