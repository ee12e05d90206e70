import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { QueueItem } from '../../bridge/records';
import { ToastProvider } from '../../stores/toasts';
import { flush, item, renderHookIn, toastKinds, toastTexts } from '../../test/fixtures';
import { LyricsPanel } from './LyricsPanel';

const song: QueueItem = { ...item(7), title: 'Night Songs', artist: 'Low Tide' };

describe('lyrics panel', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  async function open(entry: QueueItem | null, onClose = vi.fn()) {
    renderHookIn(
      () => null,
      (c) => (
        <>
          {c}
          <LyricsPanel entry={entry} onClose={onClose} />
        </>
      ),
    );
    await flush();
    return onClose;
  }
  const search = async () => {
    await act(async () => fireEvent.click(screen.getByText('Search LRCLIB')));
    await flush();
  };
  const body = () => document.querySelector('.cv-lyrics-body')?.textContent;

  it('shows the entry and its stored lyrics', async () => {
    bridge.answer('lyrics_get', 'first line\nsecond line');
    await open(song);
    expect(bridge.argsOf('lyrics_get')).toEqual([{ trackId: 7 }]);
    expect(screen.getByText('Night Songs')).toBeTruthy();
    expect(screen.getByText('Low Tide')).toBeTruthy();
    expect(document.querySelector('.cv-lyrics-text')?.textContent).toBe('first line\nsecond line');
    expect(screen.queryByText('Search LRCLIB')).toBeNull();
  });

  it.each([
    { reply: '[00:01.00] la la', shown: '[00:01.00] la la' },
    { reply: null, shown: 'No lyrics found for this track.' },
  ])('searches LRCLIB when nothing is stored: $reply', async ({ reply, shown }) => {
    bridge.answer('lyrics_get', null);
    bridge.answer('lyrics_fetch', reply);
    await open(song);
    expect(screen.getByText('No lyrics cached for this track.')).toBeTruthy();
    await search();
    expect(bridge.argsOf('lyrics_fetch')).toEqual([{ trackId: 7 }]);
    expect(body()).toContain(shown);
    expect(toastTexts()).toEqual([]);
  });

  it('shows a failed search as an error toast with the text unchanged', async () => {
    bridge.answer('lyrics_get', null);
    bridge.fail('lyrics_fetch', 'LRCLIB returned 404 Not Found');
    await open(song);
    await search();
    expect(toastTexts()).toEqual(['LRCLIB returned 404 Not Found']);
    expect(toastKinds()).toEqual(['error']);
    expect(screen.getByText('No lyrics cached for this track.')).toBeTruthy();
    expect((screen.getByText('Search LRCLIB') as HTMLButtonElement).disabled).toBe(false);
  });

  it('treats an entry queued by path as having nothing stored', async () => {
    bridge.fail('lyrics_get', 'track not found');
    bridge.fail('lyrics_fetch', 'track not found');
    await open({ ...item(0), path: '/music/x.mp3', title: null, artist: null });
    expect(screen.getByText('Unknown title')).toBeTruthy();
    expect(screen.getByText('Unknown artist')).toBeTruthy();
    expect(screen.getByText('No lyrics cached for this track.')).toBeTruthy();
    expect(toastTexts()).toEqual([]);
    await search();
    expect(bridge.argsOf('lyrics_fetch')).toEqual([{ trackId: 0 }]);
    expect(toastTexts()).toEqual(['track not found']);
  });

  it('drops a search answer once another entry is shown', async () => {
    let answer: (text: string) => void = () => {};
    bridge.answer('lyrics_get', ({ trackId }) => (trackId === 8 ? 'other words' : null));
    bridge.answer('lyrics_fetch', () => new Promise<string>((resolve) => (answer = resolve)));
    const other: QueueItem = { ...item(8), title: 'Other' };
    const panel = (entry: QueueItem) => (
      <ToastProvider>
        <LyricsPanel entry={entry} onClose={() => {}} />
      </ToastProvider>
    );
    const { rerender } = render(panel(song));
    await flush();
    await search();
    rerender(panel(other));
    await flush();
    answer('late words for 7');
    await flush();
    expect(document.querySelector('.cv-lyrics-text')?.textContent).toBe('other words');
  });

  it('closes from its button and from the backdrop', async () => {
    bridge.answer('lyrics_get', null);
    const onClose = await open(song);
    fireEvent.click(screen.getByLabelText('Close lyrics'));
    fireEvent.click(document.querySelector('.cv-lyrics-backdrop') as HTMLElement);
    fireEvent.click(document.querySelector('.cv-lyrics') as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
