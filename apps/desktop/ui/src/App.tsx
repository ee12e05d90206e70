import { BootScreen } from './frame/BootScreen';

export function App() {
  return <BootScreen />;
}
