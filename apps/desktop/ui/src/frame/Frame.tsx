import { ToastStack } from '../components/ToastStack';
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
  return (
    <>
      <Screen />
      <ToastStack />
    </>
  );
}
