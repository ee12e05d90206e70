import { Frame } from './frame/Frame';
import { ChatProvider } from './stores/chat';
import { KeptProvider } from './stores/kept';
import { LibraryProvider } from './stores/library';
import { PlayerProvider } from './stores/player';
import { SlskProvider } from './stores/slsk';
import { ToastProvider } from './stores/toasts';

export function App() {
  return (
    <ToastProvider>
      <LibraryProvider>
        <PlayerProvider>
          <SlskProvider>
            <ChatProvider>
              <KeptProvider>
                <Frame />
              </KeptProvider>
            </ChatProvider>
          </SlskProvider>
        </PlayerProvider>
      </LibraryProvider>
    </ToastProvider>
  );
}
