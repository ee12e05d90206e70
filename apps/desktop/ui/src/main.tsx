import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import './styles/fonts.css';
import './styles/theme.css';
import './styles/base.css';
import './styles/controls.css';
import './styles/views.css';
import { App } from './App';

const root = document.getElementById('root');
if (!root) throw new Error('missing #root element');

// The first frame waits for the fonts, which index.html preloads: WebKit records no
// contentful paint for text first laid out while its font was still loading, so the boot
// screen would count as painted only once the shell's text came, seconds later on a first
// open of a large library. The faces of the shell and the home view are waited for too:
// laid out before they have come, each of its texts looks for a face among the fallbacks on
// the system, which cost its first layout several times what the layout itself does, and
// lays out again once they come.
const FIRST_FACES = [
  '14px "IBM Plex Sans"',
  '500 14px "IBM Plex Sans"',
  '600 14px "IBM Plex Sans"',
  '700 14px "Space Grotesk"',
  '14px "IBM Plex Mono"',
];
void Promise.all(FIRST_FACES.map((face) => document.fonts.load(face)))
  .catch(() => [])
  .then(() =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
