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

// The first frame waits for the body font, which index.html preloads: WebKit records no
// contentful paint for text first laid out while its font was still loading, so the boot
// screen would count as painted only once the shell's text came, seconds later on a first
// open of a large library.
void document.fonts
  .load('14px "IBM Plex Sans"')
  .catch(() => [])
  .then(() =>
    createRoot(root).render(
      <StrictMode>
        <App />
      </StrictMode>,
    ),
  );
