import { useCallback, useEffect, useRef } from 'react';
import { loadViews } from '../components/lazyView';
import { ToastStack } from '../components/ToastStack';
import { askHomeLists, StartupHomeLists, type HomeAsk } from '../features/library/HomeView';
import { useLibrarySelect } from '../stores/library';
import { BootScreen } from './BootScreen';
import { FirstRun } from './FirstRun';
import { Shell } from './Shell';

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
  // once the settings have answered and the shell is there to ask, and ahead of them (this
  // effect runs before the stores'): they are short, and in hand when the library's lists
  // come, the home view shows whole in the one frame after those.
  const startup = useRef<HomeAsk | null>(null);
  useEffect(() => {
    startup.current ??= askHomeLists();
  }, []);
  // The other views' code comes once the library's first lists have been painted, so that the
  // first view has the start to itself and none waits on its code when first opened.
  const listed = useLibrarySelect((l) => l.version > 0);
  useEffect(() => {
    if (!listed) return;
    let later: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      later = setTimeout(() => void loadViews().catch(() => undefined));
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(later);
    };
  }, [listed]);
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
