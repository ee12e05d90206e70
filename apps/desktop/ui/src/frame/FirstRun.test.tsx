import { screen } from '@testing-library/react';
import { afterEach, beforeEach, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { render } from '@testing-library/react';
import { SlskProvider } from '../stores/slsk';
import { answerStartup, config, flush, inStores } from '../test/fixtures';
import { FirstRun } from './FirstRun';

let bridge: FakeBridge;
beforeEach(() => {
  bridge = installFakeBridge();
});
afterEach(() => bridge.uninstall());

it.each([
  { folders: [], text: 'Add and scan your music folder', done: false },
  { folders: ['/music'], text: 'Music folder added and scanned', done: true },
])('the folder step with $folders.length folders', async ({ folders, text, done }) => {
  answerStartup(bridge, { ...config(), music_folders: folders });
  render(inStores(<SlskProvider><FirstRun /></SlskProvider>));
  await flush();
  const step = screen.getByText(text).closest('li') as HTMLElement;
  expect(step.classList.contains('cv-check-done')).toBe(done);
});
