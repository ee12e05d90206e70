import { useCallback, useEffect, useRef } from 'react';
import { ToastStack } from '../components/ToastStack';
import { askHomeLists, StartupHomeLists, type HomeAsk } from '../features/library/HomeView';
import { useLibrary } from '../stores/library';
import { BootScreen } from './BootScreen';
import { FirstRun } from './FirstRun';
import { Shell } from './Shell';

function Screen() {
  const library = useLibrary();
  if (!library.ready) return <BootScreen />;
  // A failed settings read shows the shell, never the first-run screen.
  if (library.config && library.config.music_folders.length === 0) return <FirstRun />;
  return <Shell />;
}

export function Frame() {
  // Home is the first route: its lists go out with the stores' start-up loads rather than
  // once the settings have answered and the shell is there to ask. They queue behind those
  // loads (the stores' effects run after this one, the microtask after them all): the
  // settings answer brings up the shell, and the shell's first paint should not wait on them.
  const startup = useRef<HomeAsk | null>(null);
  useEffect(() => {
    let live = true;
    queueMicrotask(() => {
      if (live) startup.current = askHomeLists();
    });
    return () => {
      live = false;
    };
  }, []);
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
