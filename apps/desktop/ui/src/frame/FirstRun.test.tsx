import { act, fireEvent, screen } from '@testing-library/react';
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

it('puts the focus on the next step once Soulseek is connected, never on the page', async () => {
  answerStartup(bridge, { ...config(), music_folders: [] });
  bridge.answer('slsk_set_credentials', null);
  bridge.answer('slsk_setup', { running: true, connected: true, logged_in: true, username: 'me' });
  render(inStores(<SlskProvider><FirstRun /></SlskProvider>));
  await flush();
  fireEvent.change(screen.getByPlaceholderText('Soulseek username'), { target: { value: 'me' } });
  fireEvent.change(screen.getByPlaceholderText('Soulseek password'), { target: { value: 'pw' } });
  const connect = screen.getByRole('button', { name: 'Connect Soulseek' });
  connect.focus();
  await act(async () => fireEvent.submit(connect.closest('form')!));
  await flush();
  expect(screen.getByText("Connected as me — you're all set!").getAttribute('role')).toBe('status');
  expect(document.activeElement).toBe(screen.getByRole('button', { name: 'Choose your music folder' }));
});
