import { cleanup } from '@testing-library/react';
import { afterEach, beforeAll } from 'vitest';
import { loadViews } from '../components/lazyView';

// Views render at once, as they do in the page once their code has come.
beforeAll(loadViews);

// Without vitest globals, testing-library cannot register its own cleanup.
afterEach(() => cleanup());
