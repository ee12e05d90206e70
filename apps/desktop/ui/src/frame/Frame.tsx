import { useCallback, useRef } from 'react';
import { ToastStack } from '../components/ToastStack';
import { useAnswer } from '../components/useAnswer';
import { askHomeLists, StartupHomeLists, type HomeAsk } from '../features/library/HomeView';
import { useLibrarySelect } from '../stores/library';
import { BootScreen } from './BootScreen';
import { FirstRun } from './FirstRun';
import { Shell } from './Shell';

// Settles once every effect of the commit in flight has run: the stores' start-up loads are out by then.
const afterStartupLoads = () => Promise.resolve();

function Screen() {
  const ready = useLibrarySelect((l) => l.ready);
  const config = useLibrarySelect((l) => l.config);
  if (!ready) return <BootScreen />;
  // A failed settings read shows the shell, never the first-run screen.
  if (config && config.music_folders.length === 0) return <FirstRun />;
  return <Shell />;
}

export function Frame() {
  // Home is the first route: its lists go out with the stores' start-up loads rather than
  // once the settings have answered and the shell is there to ask. They queue behind those
  // loads (the stores' effects run after this one, the microtask after them all): the
  // settings answer brings up the shell, and the shell's first paint should not wait on them.
  const startup = useRef<HomeAsk | null>(null);
  useAnswer('startup', afterStartupLoads, () => {
    startup.current = askHomeLists();
  });
  const take = useCallback(() => {
    const ask = startup.current;
    startup.current = null;
    return ask;
  }, []);
  return (
    <StartupHomeLists.Provider value={take}>
      <Screen />
      <ToastStack />
    </StartupHomeLists.Provider>
  );
}
