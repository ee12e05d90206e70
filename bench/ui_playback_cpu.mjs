// Driven by ui_playback_cpu.sh through the end-to-end runner: starts the app on the generated
// library, opens Songs, plays its first row and reads the web process's CPU time from /proc
// over 10 s of playback, then over 10 s paused.
// usage: node ui_playback_cpu.mjs <driver url> <corvane binary> <output folder> <library.db> <music folder> <tracks>
import { cpuShare, playFirstSong, webProcess, seedLibrary } from './ui_cpu.mjs';
import { clickLabel, runScenario, scenarioArgs } from '../tests/e2e/webdriver.mjs';

const WINDOW_MS = 10000;
const GOAL = 3; // per cent of a core, at 100,000 tracks
const { driver } = await scenarioArgs();
const [seedDb, music, tracksArg] = process.argv.slice(5);
const expected = Number(tracksArg);

// The library as the app's scan would have left it, before the app starts.
seedLibrary(seedDb, music);

const measure = (pid) => cpuShare(pid, WINDOW_MS);

await runScenario('ui_playback_cpu', async (session) => {
  await playFirstSong(session, expected);
  const pid = webProcess(driver);
  const playing = await measure(pid);
  if (!(await session.click(clickLabel('Pause')))) throw new Error('no Pause button');
  await session.waitFor(`return document.querySelector('.cv-play-btn')?.getAttribute('aria-label') === 'Play'`, { what: 'paused' });
  const paused = await measure(pid);
  console.log(
    `web process CPU, Songs view of ${expected.toLocaleString('en-US')} tracks: playing ${playing.toFixed(1)} % of a core ` +
      `(goal: under ${GOAL} %${expected === 100000 ? '' : ' at 100,000 tracks'}; ${(playing / GOAL).toFixed(2)}x the goal), paused ${paused.toFixed(1)} %`,
  );
});
