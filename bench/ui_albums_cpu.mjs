// Driven by ui_albums_cpu.sh through the end-to-end runner: starts the app on the generated
// library, plays the first Songs row, then opens Albums with the pointer and prints the time
// from the click until the cards are painted (and the covers in view shown) and until the CPU
// of the web and app processes settles, the CPU of both over the next 10 s, the page's element
// count and the bridge calls the view made. Artists and Browse (Genres, Decades) follow.
// usage: node ui_albums_cpu.mjs <driver url> <corvane binary> <output folder> <library.db> <music folder> <tracks>
import { appProcess, cpuShares, playFirstSong, webProcess, seedLibrary } from './ui_cpu.mjs';
import { clickButton, runScenario, scenarioArgs, toasts } from '../tests/e2e/webdriver.mjs';

const WINDOW_MS = 10000;
const GOAL_CPU = 3; // per cent of a core, while playing, like Songs at 100,000 tracks
const GOAL_PAINT_MS = 500; // from the click to the cards painted
const SLICE_MS = 500;
const QUIET = 10; // per cent of a core, web and app processes together: settled
const SETTLE_LIMIT_MS = 120000;
const { driver } = await scenarioArgs();
const [seedDb, music, tracksArg] = process.argv.slice(5);
const expected = Number(tracksArg);

seedLibrary(seedDb, music);

// In the page, before the click: the time of the pointer press, of the first frame after the
// view's items exist (so the frame that holds them is painted) and, with `covers`, of the
// frame that shows every cover in view (read once the CPU has settled); and the bridge calls
// made since, by name.
const probe = (ready, covers) => `
  const probe = { painted: null, covers: null, calls: {} };
  window.__cvProbe = probe;
  const port = window.webkit?.messageHandlers?.corvane;
  if (port && !port.__cvCounted) {
    const post = port.postMessage.bind(port);
    try {
      port.postMessage = (message) => {
        const cmd = JSON.parse(message).cmd;
        const p = window.__cvProbe;
        if (p) p.calls[cmd] = (p.calls[cmd] ?? 0) + 1;
        return post(message);
      };
      port.__cvCounted = true;
    } catch {}
  }
  document.addEventListener('pointerdown', () => {
    const t0 = performance.now();
    probe.calls = {};
    const look = () => {
      if ((() => { ${ready} })()) {
        requestAnimationFrame(() => { probe.painted = performance.now() - t0; });
      } else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
    // The covers in view shown: the first frame in which every card on screen holds its cover
    // (covers are backgrounds, set once their data has come). Looked for for 20 s at most.
    if (${covers}) {
      const shown = () => {
        const pane = document.querySelector('.cv-pane')?.getBoundingClientRect();
        const cards = [...document.querySelectorAll('.cv-album-card')].filter((c) => {
          const r = c.getBoundingClientRect();
          return pane && r.bottom > pane.top && r.top < pane.bottom;
        });
        return cards.length > 0 && cards.every((c) => c.querySelector('.cv-art-image'));
      };
      const wait = () => {
        if (shown()) requestAnimationFrame(() => { probe.covers = performance.now() - t0; });
        else if (performance.now() - t0 < 20000) requestAnimationFrame(wait);
      };
      requestAnimationFrame(wait);
    }
  }, { capture: true, once: true });
  return true;`;

const fmt = (n) => n.toLocaleString('en-US');

await runScenario('ui_albums_cpu', async (session) => {
  await playFirstSong(session, expected);
  const pids = [webProcess(driver), appProcess(driver)];

  // `ready`: a script body that answers true once the view's items are in the page; `items`: their selector.
  const open = async (name, find, ready, items, covers = false) => {
    await session.execute(probe(ready, covers));
    const t0 = Date.now();
    if (!(await session.click(find))) throw new Error(`no ${name} button`);
    // Settled: the start of two slices running in which both processes together stay quiet.
    let settled = null;
    let quietSince = null;
    while (settled === null && Date.now() - t0 < SETTLE_LIMIT_MS) {
      const start = Date.now() - t0;
      const [web, app] = await cpuShares(pids, SLICE_MS);
      if (web + app < QUIET) {
        if (quietSince === null) quietSince = start;
        else settled = quietSince;
      } else quietSince = null;
    }
    const seen = await session.waitFor('const p = window.__cvProbe; return p.painted !== null ? p : null', {
      what: `${name} painted`,
      timeoutMs: 120000,
    });
    const [web, app] = await cpuShares(pids, WINDOW_MS);
    const nodes = await session.execute(`return [document.getElementsByTagName('*').length, document.querySelectorAll(${JSON.stringify(items)}).length]`);
    if (nodes[1] === 0) throw new Error(`${name}: no items left in the page; toasts: ${JSON.stringify(await session.execute(toasts))}`);
    const calls = Object.entries(seen.calls)
      .sort(([a], [b]) => a.localeCompare(b))
      .map(([cmd, n]) => `${cmd} ${n}`)
      .join(', ');
    console.log(
      `${name}, ${fmt(expected)} tracks, playing: painted ${Math.round(seen.painted)} ms after the click ` +
        `(goal: under ${GOAL_PAINT_MS} ms; ${(seen.painted / GOAL_PAINT_MS).toFixed(2)}x the goal)` +
        (covers ? `, covers in view shown ${seen.covers === null ? 'never' : `${Math.round(seen.covers)} ms`}` : '') +
        (settled === null ? `, CPU still busy ${SETTLE_LIMIT_MS / 1000} s after the click` : `, CPU settled ${(settled / 1000).toFixed(1)} s after the click`),
    );
    console.log(
      `  next 10 s: web process ${web.toFixed(1)} % of a core (goal: under ${GOAL_CPU} %; ${(web / GOAL_CPU).toFixed(2)}x the goal), ` +
        `app process ${app.toFixed(1)} %; ${fmt(nodes[0])} elements in the page, ${fmt(nodes[1])} items; bridge calls: ${calls || 'none'}`,
    );
  };

  const has = (selector) => `return document.querySelector(${JSON.stringify(selector)}) !== null;`;
  await open('Albums', clickButton('Albums'), has('.cv-album-card'), '.cv-album-card', true);
  // Halfway down the grid the cards still fill the pane from its top edge to its bottom edge.
  const edges = await session.executeAsync(`const done = arguments[arguments.length - 1];
    const pane = document.querySelector('.cv-pane');
    pane.scrollTop = pane.scrollHeight / 2;
    requestAnimationFrame(() => requestAnimationFrame(() => {
      const box = pane.getBoundingClientRect();
      const cards = [...document.querySelectorAll('.cv-album-card')].map((c) => c.getBoundingClientRect());
      const top = Math.min(...cards.map((r) => r.top)), bottom = Math.max(...cards.map((r) => r.bottom));
      done({ filled: top <= box.top && bottom >= box.bottom, cards: cards.length });
    }));`);
  if (!edges.filled) throw new Error(`Albums: halfway down, the ${edges.cards} cards leave part of the pane blank`);
  await open('Artists', clickButton('Artists'), has('.cv-artist-tile'), '.cv-artist-tile');
  await open('Browse, Genres', clickButton('Browse'), has('.cv-artist-tile'), '.cv-artist-tile');
  const tab = (label) => `return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === ${JSON.stringify(label)}) ?? null;`;
  const decades = `return [...document.querySelectorAll('.cv-artist-tile-name')].some((n) => /^\\d{4}s/.test(n.textContent));`;
  await open('Browse, Decades', tab('Decades'), decades, '.cv-artist-tile');
});
