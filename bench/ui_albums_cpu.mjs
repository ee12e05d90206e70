// Driven by ui_albums_cpu.sh through the end-to-end runner: starts the app on the generated
// library, plays the first Songs row, then opens Albums with the pointer and prints the time
// from the click until the cards are painted (and the covers in view shown) and until the CPU
// of the web and app processes settles, the CPU of both over the next 10 s, the page's element
// count and the bridge calls the view made. Artists and Browse (Genres, Decades) follow. Then,
// in Songs, Albums and Artists, it jumps through the pane and fails when the first frame after
// a scroll leaves part of the pane without items.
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
  // Jumps through the view's pane (to a tenth of the way down and on, and a page down), each
  // looked at in the first frame after it: the scroll event is handled in that frame's steps,
  // before its animation-frame callbacks, so what they see is what the frame paints. The items
  // must cover the pane from its top edge to its bottom edge.
  const fillsAfterScrolls = async (name, items) => {
    const seen = await session.executeAsync(`const done = arguments[arguments.length - 1];
      const pane = document.querySelector('.cv-pane');
      const range = pane.scrollHeight - pane.clientHeight;
      if (range < pane.clientHeight) return done(null);
      const spots = [0.5, 0.1, 0.9, 0.3, null, 0.7, 0.45].map((f) => (f === null ? null : Math.round(range * f)));
      const blank = [];
      const next = (i) => {
        if (i === spots.length) return done({ blank, scrolls: spots.length });
        const to = spots[i] ?? pane.scrollTop + pane.clientHeight;
        pane.scrollTop = to;
        requestAnimationFrame(() => {
          const box = pane.getBoundingClientRect();
          const rects = [...document.querySelectorAll(${JSON.stringify(items)})].map((c) => c.getBoundingClientRect());
          const top = Math.min(...rects.map((r) => r.top)), bottom = Math.max(...rects.map((r) => r.bottom));
          if (!(top <= box.top && bottom >= box.bottom)) blank.push(\`\${to} px (\${rects.length} items)\`);
          requestAnimationFrame(() => next(i + 1));
        });
      };
      next(0);`);
    if (seen === null) throw new Error(`${name}: the items fit in about a pane, with nothing to scroll`);
    if (seen.blank.length > 0)
      throw new Error(`${name}: the frame after a scroll left part of the pane blank, scrolled to ${seen.blank.join(', ')}`);
    console.log(`${name}: the pane filled in the first frame after each of ${seen.scrolls} scrolls`);
  };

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
  await open('Artists', clickButton('Artists'), has('.cv-artist-tile'), '.cv-artist-tile');
  await open('Browse, Genres', clickButton('Browse'), has('.cv-artist-tile'), '.cv-artist-tile');
  const tab = (label) => `return [...document.querySelectorAll('[role=tab]')].find((t) => t.textContent === ${JSON.stringify(label)}) ?? null;`;
  const decades = `return [...document.querySelectorAll('.cv-artist-tile-name')].some((n) => /^\\d{4}s/.test(n.textContent));`;
  await open('Browse, Decades', tab('Decades'), decades, '.cv-artist-tile');

  // Last, so that the covers and rows the jumps bring do not weigh on the figures above.
  for (const [name, items] of [['Songs', '.cv-track-row'], ['Albums', '.cv-album-card'], ['Artists', '.cv-artist-tile']]) {
    if (!(await session.click(clickButton(name)))) throw new Error(`no ${name} button`);
    await session.waitFor(`return document.querySelectorAll(${JSON.stringify(items)}).length > 5`, { what: `the ${name} items` });
    await fillsAfterScrolls(name, items);
  }
});
