import { act, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { App } from '../../App';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { AppConfig } from '../../bridge/records.gen';
import { answerStartup, config, flush, toastTexts } from '../../test/fixtures';

const card = (name: string) => within(screen.getByRole('region', { name }));

describe('settings view', () => {
  let bridge: FakeBridge;
  let stored: AppConfig;
  beforeEach(() => {
    bridge = installFakeBridge();
    stored = config();
    answerStartup(bridge);
    bridge.answer('get_config', () => stored);
    bridge.answer('lastfm_status', { configured: true, connected: false, username: null });
    bridge.answer('slskd_update_check', { installed: '0.22.5', latest: '0.22.5', update_available: false });
    bridge.answer('privacy_check', { username: 'me', listen_port: '50300' });
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const open = async () => {
    render(<App />);
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await flush();
  };

  it('shows the eight cards in order and asks for the view data on opening', async () => {
    await open();
    expect(screen.getAllByRole('region').map((r) => r.getAttribute('aria-label'))).toEqual([
      'Music folders',
      'Library',
      'Sound',
      'Playback',
      'Last.fm',
      'Soulseek',
      'Privacy',
      'About',
    ]);
    for (const cmd of ['slskd_update_check', 'privacy_check']) expect(bridge.argsOf(cmd)).toHaveLength(1);
    // Once for the card and once for the player bar's badge.
    expect(bridge.argsOf('lastfm_status')).toHaveLength(2);
    expect(card('Last.fm').getByText('Not connected')).toBeTruthy();
    expect(card('Soulseek').getByText('slskd v0.22.5 (up to date)')).toBeTruthy();
    expect(card('Privacy').getByText('50300')).toBeTruthy();
    expect(card('About').getByText('v0.1.52 · library rev 1')).toBeTruthy();
  });

  it('removing the last music folder stores an empty list and starts no scan', async () => {
    bridge.answer('set_music_folders', (args) => {
      stored = config({ music_folders: args.folders as string[] });
      return null;
    });
    bridge.answer('scan_library', null);
    await open();
    fireEvent.click(card('Music folders').getByRole('button', { name: 'Remove /music' }));
    await flush();
    expect(bridge.argsOf('set_music_folders')).toEqual([{ folders: [] }]);
    expect(bridge.argsOf('scan_library')).toEqual([]);
    // With no folder left the first-run screen takes over.
    expect(screen.getByRole('button', { name: 'Choose your music folder' })).toBeTruthy();
  });

  it('marks a music folder the last scan could not find, until a scan finds it', async () => {
    stored = config({ music_folders: ['/music', '/media/usb'] });
    await open();
    const folders = card('Music folders');
    expect(folders.queryByText('Not found')).toBeNull();
    const summary = { added: 0, updated: 0, unchanged: 3, removed: 0, errors: 0, total: 3 };
    act(() => bridge.emit('scan://done', { ...summary, missing_folders: ['/media/usb'] }));
    const mark = folders.getByText('Not found');
    expect(mark.closest('li')?.textContent).toContain('/media/usb');
    expect(folders.getAllByRole('listitem').filter((li) => li.classList.contains('is-missing'))).toHaveLength(1);
    act(() => bridge.emit('scan://done', { ...summary, missing_folders: [] }));
    expect(folders.queryByText('Not found')).toBeNull();
  });

  it('sends the equaliser once, 150 ms after the last change, with five bands', async () => {
    vi.useFakeTimers();
    stored = config({ playback: { ...config().playback, eq_bands: [1, 2, 3] } });
    bridge.answer('player_set_eq', null);
    render(<App />);
    await act(() => vi.advanceTimersByTimeAsync(0));
    fireEvent.click(screen.getByRole('button', { name: 'Settings' }));
    await act(() => vi.advanceTimersByTimeAsync(0));
    const preset = screen.getByRole('combobox', { name: 'EQ preset' }) as HTMLSelectElement;
    expect(preset.value).toBe('Flat');
    const band = screen.getByRole('slider', { name: '60 Hz gain' });
    for (const v of ['1', '2', '3']) {
      fireEvent.change(band, { target: { value: v } });
      await act(() => vi.advanceTimersByTimeAsync(100));
    }
    expect(bridge.argsOf('player_set_eq')).toEqual([]);
    expect(preset.value).toBe('Custom');
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(bridge.argsOf('player_set_eq')).toEqual([{ bands: [3, 0, 0, 0, 0] }]);

    fireEvent.change(preset, { target: { value: 'Bass Boost' } });
    await act(() => vi.advanceTimersByTimeAsync(150));
    expect(bridge.argsOf('player_set_eq').at(-1)).toEqual({ bands: [5, 2.5, 0, 0, 0] });
  });

  it('shows transfer limits by size and applies them, or the low-profile preset', async () => {
    stored = config({ soulseek: { ...config().soulseek, upload_speed_limit_kbps: 990, download_speed_limit_kbps: 1250 } });
    bridge.answer('set_soulseek_limits', null);
    await open();
    const slsk = card('Soulseek');
    expect(slsk.getByText('990 KiB/s')).toBeTruthy();
    expect(slsk.getByText('1.2 MiB/s')).toBeTruthy();
    fireEvent.change(slsk.getByRole('slider', { name: 'Upload limit' }), { target: { value: '1030' } });
    expect(slsk.getByText('1 MiB/s')).toBeTruthy();
    fireEvent.click(slsk.getByRole('button', { name: 'Apply limits' }));
    await flush();
    // Speeds reach the running daemon; new download slots restart it.
    fireEvent.change(slsk.getByRole('slider', { name: 'Download slots' }), { target: { value: '3' } });
    fireEvent.click(slsk.getByRole('button', { name: 'Apply limits' }));
    await flush();
    fireEvent.click(card('Privacy').getByRole('button', { name: 'Apply low-profile limits' }));
    await flush();
    expect(bridge.argsOf('set_soulseek_limits')).toEqual([
      { uploadSlots: 1, downloadSlots: 2, uploadSpeedLimitKbps: 1030, downloadSpeedLimitKbps: 1250 },
      { uploadSlots: 1, downloadSlots: 3, uploadSpeedLimitKbps: 1030, downloadSpeedLimitKbps: 1250 },
      { uploadSlots: 1, downloadSlots: 2, uploadSpeedLimitKbps: 100, downloadSpeedLimitKbps: 1000 },
    ]);
    expect(toastTexts()).toEqual(['Limits applied', 'Limits applied — new slot counts may restart the connection', 'Low-profile limits applied']);
  });

  it('save & connect stores the trimmed name, then connects, then empties the password', async () => {
    bridge.answer('slsk_set_credentials', null);
    bridge.fail('slsk_setup', 'slsk_setup is not built yet');
    await open();
    const slsk = card('Soulseek');
    fireEvent.change(slsk.getByPlaceholderText('Soulseek username'), { target: { value: ' me ' } });
    const password = slsk.getByPlaceholderText('Soulseek password') as HTMLInputElement;
    fireEvent.change(password, { target: { value: ' pw ' } });
    fireEvent.click(slsk.getByRole('button', { name: 'Save & Connect' }));
    await flush();
    expect(bridge.argsOf('slsk_set_credentials')).toEqual([{ username: 'me', password: ' pw ' }]);
    expect(bridge.argsOf('slsk_setup')).toHaveLength(1);
    expect(password.value).toBe('');
    expect(toastTexts()).toEqual(['Credentials saved', 'slsk_setup is not built yet']);
  });

  // Enter in a field submits its form; the test submits the field's form as the key would.
  it('Enter in the Last.fm fields saves the key pair or connects, once the row is filled in', async () => {
    bridge.answer('lastfm_set_api_credentials', null);
    bridge.answer('lastfm_login', null);
    await open();
    const lastfm = card('Last.fm');
    const enterIn = async (placeholder: string) => {
      const field = lastfm.getByPlaceholderText(placeholder) as HTMLInputElement;
      expect(field.form).not.toBeNull();
      fireEvent.submit(field.form!);
      await flush();
    };
    const fill = (placeholder: string, value: string) => fireEvent.change(lastfm.getByPlaceholderText(placeholder), { target: { value } });

    fill('API key', ' key ');
    await enterIn('API key');
    fill('Last.fm username', 'me');
    await enterIn('Last.fm username');
    expect([bridge.argsOf('lastfm_set_api_credentials'), bridge.argsOf('lastfm_login')]).toEqual([[], []]);

    fill('API secret', ' secret ');
    await enterIn('API secret');
    fill('Last.fm password', 'pw');
    await enterIn('Last.fm password');
    expect(bridge.argsOf('lastfm_set_api_credentials')).toEqual([{ apiKey: 'key', apiSecret: 'secret' }]);
    expect(bridge.argsOf('lastfm_login')).toEqual([{ username: 'me', password: 'pw' }]);
    expect(toastTexts()).toEqual(['API credentials saved', 'Connected to Last.fm']);
  });

  it('a connection that is down offers Connect with what to do; after Disconnect only "Offline" is shown', async () => {
    const hint = /^Disconnected from the Soulseek server, and slskd does not reconnect by itself/;
    bridge.answer('slsk_status', { running: true, connected: false, logged_in: false, username: 'me', state: 'Disconnected' });
    bridge.answer('slsk_setup', { running: true, connected: true, logged_in: true, username: 'me', state: 'Connected, LoggedIn' });
    bridge.answer('slsk_stop', null);
    await open();
    const slsk = card('Soulseek');
    expect(slsk.getByText('Disconnected').className).toBe('cv-pill cv-pill-off');
    expect(slsk.getByText(hint)).toBeTruthy();
    fireEvent.click(slsk.getByRole('button', { name: 'Connect' }));
    await flush();
    expect(bridge.argsOf('slsk_setup')).toHaveLength(1);
    expect(slsk.getByText('Connected as me')).toBeTruthy();
    expect(slsk.queryByText(hint)).toBeNull();
    fireEvent.click(slsk.getByRole('button', { name: 'Disconnect' }));
    await flush();
    expect(slsk.getByText('Offline')).toBeTruthy();
    expect(slsk.queryByText('Connected, LoggedIn')).toBeNull();
    expect(slsk.getByRole('button', { name: 'Connect' })).toBeTruthy();
  });

  it('pausing sharing keeps the stored chat-history choice and re-reads the report', async () => {
    stored = config({ soulseek: { ...config().soulseek, keep_chat_history: false, share_folders: ['/a'] } });
    bridge.answer('set_privacy', null);
    await open();
    const privacy = card('Privacy');
    expect(privacy.getByText(/Hide your 1 shared folder from the network/)).toBeTruthy();
    fireEvent.click(privacy.getByRole('checkbox', { name: /Pause sharing/ }));
    await flush();
    expect(bridge.argsOf('set_privacy')).toEqual([{ sharingPaused: true, keepChatHistory: false }]);
    expect(bridge.argsOf('privacy_check')).toHaveLength(2);
    expect(toastTexts()).toEqual(['Sharing paused — your folders are hidden from the network']);
  });

  it.each([
    { button: 'Clear chat history', cmd: 'purge_chat_history', reply: 1, text: '1 chat message deleted' },
    { button: 'Clear transfer history', cmd: 'purge_transfer_history', reply: 12, text: '12 transfer rows deleted' },
    { button: 'Clear search history', cmd: 'search_clear_history', reply: null, text: 'Search history cleared' },
  ])('$button', async ({ button, cmd, reply, text }) => {
    bridge.answer(cmd, reply);
    await open();
    fireEvent.click(card('Privacy').getByRole('button', { name: button }));
    await flush();
    expect(toastTexts()).toEqual([text]);
  });

  it('ReplayGain and preamp stay silent on failure; other setters show the error', async () => {
    bridge.fail('player_set_replaygain', 'writing config file');
    bridge.fail('player_set_preamp_db', 'writing config file');
    bridge.fail('set_organize_config', 'set_organize_config is not built yet');
    await open();
    fireEvent.click(card('Sound').getByRole('checkbox', { name: /Normalize volume/ }));
    fireEvent.change(card('Sound').getByRole('slider', { name: 'ReplayGain preamp' }), { target: { value: '1.5' } });
    await flush();
    expect(card('Sound').getByText('+1.5 dB')).toBeTruthy();
    expect(bridge.argsOf('player_set_preamp_db')).toEqual([{ db: 1.5 }]);
    expect(toastTexts()).toEqual([]);
    fireEvent.click(card('Library').getByRole('button', { name: 'Save pattern' }));
    await flush();
    expect(bridge.argsOf('set_organize_config')).toEqual([{ pattern: '%albumartist%/%album%/%track% - %title%', autoOrganizeDownloads: false }]);
    expect(toastTexts()).toEqual(['set_organize_config is not built yet']);
  });

  it('imports an M3U playlist and reports the counts', async () => {
    bridge.answer('plugin:dialog|open', '/lists/mix.m3u8');
    bridge.answer('import_playlist_m3u', [7, 12, 3]);
    await open();
    fireEvent.click(card('Library').getByRole('button', { name: 'Import M3U…' }));
    await flush();
    expect(bridge.argsOf('plugin:dialog|open')).toEqual([
      { options: { title: 'Import playlist', filters: [{ name: 'Playlists', extensions: ['m3u', 'm3u8'] }] } },
    ]);
    expect(bridge.argsOf('import_playlist_m3u')).toEqual([{ path: '/lists/mix.m3u8' }]);
    expect(toastTexts()).toEqual(['Imported playlist: 12 tracks, 3 skipped']);
  });
});
