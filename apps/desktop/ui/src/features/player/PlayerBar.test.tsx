import { act, fireEvent, screen } from '@testing-library/react';
import { useState } from 'react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { QueueItem } from '../../bridge/records';
import { PlayerProvider } from '../../stores/player';
import { answerStartup, flush, item, playerState, renderHookIn } from '../../test/fixtures';
import { PlayerBar } from './PlayerBar';
import { QueuePanel } from './QueuePanel';

const song: QueueItem = { ...item(7), title: 'Night Songs', artist: 'Low Tide' };

describe('player bar', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('opens the lyrics panel on the current entry and closes it again', async () => {
    answerStartup(bridge);
    bridge.answer('get_player_state', { ...playerState([], 0), queue: [song] });
    bridge.answer('lyrics_get', 'words');
    renderHookIn(
      () => null,
      (c) => (
        <PlayerProvider>
          {c}
          <PlayerBar navigate={() => {}} queueOpen={false} onToggleQueue={() => {}} />
        </PlayerProvider>
      ),
    );
    await flush();
    expect(document.querySelector('.cv-lyrics')).toBeNull();
    await act(async () => fireEvent.click(screen.getByLabelText('Show lyrics')));
    await flush();
    expect(bridge.argsOf('lyrics_get')).toEqual([{ trackId: 7 }]);
    expect(document.querySelector('.cv-lyrics-text')?.textContent).toBe('words');
    fireEvent.click(screen.getByLabelText('Close lyrics'));
    expect(document.querySelector('.cv-lyrics')).toBeNull();
  });

  // The bar and the queue panel as the shell holds them.
  async function withQueue(state = { ...playerState([], 0), queue: [song] }) {
    bridge.answer('get_player_state', state);
    function Shell() {
      const [open, setOpen] = useState(false);
      return (
        <>
          <PlayerBar navigate={() => {}} queueOpen={open} onToggleQueue={() => setOpen((o) => !o)} />
          <QueuePanel open={open} onClose={() => setOpen(false)} />
        </>
      );
    }
    renderHookIn(
      () => null,
      (c) => (
        <PlayerProvider>
          {c}
          <Shell />
        </PlayerProvider>
      ),
    );
    await flush();
  }
  const queueShown = () => document.querySelector('.cv-queue') !== null;
  const escape = () => act(() => void fireEvent.keyDown(window, { key: 'Escape' }));

  it('gives each button one tooltip, its own, beside its accessible name', async () => {
    answerStartup(bridge);
    await withQueue();
    const bar = document.querySelector('.cv-playerbar') as HTMLElement;
    expect([...bar.querySelectorAll('[data-tip][title], [data-tip] [title], [title] [data-tip]')]).toEqual([]);
    const tipped = [...bar.querySelectorAll('button[data-tip]')];
    expect(tipped.length).toBeGreaterThan(5);
    expect(tipped.filter((b) => !b.getAttribute('aria-label'))).toEqual([]);
  });

  it('closes the queue panel with the button that opened it and with Escape', async () => {
    answerStartup(bridge);
    await withQueue();
    const button = screen.getByLabelText('Show queue');
    const seen: [boolean, string | null][] = [];
    const note = () => seen.push([queueShown(), button.getAttribute('aria-expanded')]);
    fireEvent.click(button);
    note();
    fireEvent.click(button);
    note();
    fireEvent.click(button);
    note();
    escape();
    note();
    expect(seen).toEqual([
      [true, 'true'],
      [false, 'false'],
      [true, 'true'],
      [false, 'false'],
    ]);
  });

  it('closes the lyrics panel with Escape and with its button', async () => {
    answerStartup(bridge);
    bridge.answer('lyrics_get', 'words');
    await withQueue();
    const lyricsShown = () => document.querySelector('.cv-lyrics') !== null;
    fireEvent.click(screen.getByLabelText('Show lyrics'));
    await flush();
    expect(lyricsShown()).toBe(true);
    escape();
    expect(lyricsShown()).toBe(false);
    fireEvent.click(screen.getByLabelText('Show lyrics'));
    await flush();
    fireEvent.click(screen.getByLabelText('Show lyrics'));
    expect(lyricsShown()).toBe(false);
  });

  // The time keeps a box of its own width (its text's length in the monospaced font), so a new
  // second lays out nothing around it; the box grows only when the text does.
  it('sizes the time by its text as the position moves', async () => {
    answerStartup(bridge);
    await withQueue({ ...playerState([], 0, { state: 'playing', position_secs: 598, duration_secs: 3725 }), queue: [song] });
    const time = () => {
      const el = document.querySelector('.cv-playerbar-time') as HTMLElement;
      return [el.textContent, el.style.width];
    };
    const at = (secs: number) => act(() => bridge.emit('player://event', { kind: 'position', secs, duration_secs: 3725 }));
    expect(time()).toEqual(['9:58 / 1:02:05', '14ch']);
    at(599);
    expect(time()).toEqual(['9:59 / 1:02:05', '14ch']);
    at(600);
    expect(time()).toEqual(['10:00 / 1:02:05', '15ch']);
    at(3600);
    expect(time()).toEqual(['1:00:00 / 1:02:05', '17ch']);
  });

  it('shows no time and an empty seek bar once the queue is cleared', async () => {
    answerStartup(bridge);
    // The player pauses on the old track when the queue is cleared, and keeps its times.
    bridge.answer('player_queue_clear', playerState([], null, { state: 'paused', position_secs: 34, duration_secs: 202 }));
    await withQueue({ ...playerState([], 0, { state: 'playing', position_secs: 34, duration_secs: 202 }), queue: [song] });
    const shownTime = () => [document.querySelector('.cv-playerbar-time')?.textContent, (document.querySelector('.cv-progress-fill') as HTMLElement).style.transform];
    expect(shownTime()).toEqual(['0:34 / 3:22', `scaleX(${34 / 202})`]);
    fireEvent.click(screen.getByLabelText('Show queue'));
    await act(async () => fireEvent.click(screen.getByText('Clear')));
    await flush();
    expect(screen.getByText('Nothing playing')).toBeTruthy();
    expect(shownTime()).toEqual(['0:00 / 0:00', 'scaleX(0)']);
  });

  it('moves the volume by keys as a slider, and leaves Ctrl with an arrow to the frame', async () => {
    answerStartup(bridge);
    await withQueue();
    const volume = screen.getByRole('slider', { name: 'Volume' });
    const sent = () => bridge.argsOf('player_set_volume').map((a) => a.volume);
    const before = sent().length;
    for (const key of ['ArrowDown', 'PageDown', 'Home', 'ArrowUp', 'End']) await act(async () => fireEvent.keyDown(volume, { key }));
    await act(async () => fireEvent.keyDown(volume, { key: 'ArrowDown', ctrlKey: true }));
    expect(sent().slice(before)).toEqual([0.99, 0.89, 0, 0.01, 1]);
    expect(volume.getAttribute('aria-valuetext')).toBe('100%');
  });
});
