import { act, fireEvent, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { QueueItem } from '../../bridge/records';
import { PlayerProvider } from '../../stores/player';
import { trackCache } from '../../stores/trackCache';
import { addSheet, answerStartup, flush, item, makeTrack, playerState, renderHookIn, toastTexts } from '../../test/fixtures';
import { QueuePanel } from './QueuePanel';

const byPath = (id: number, path: string): QueueItem => ({ ...item(id), path, artist: null, duration: null, title: null });

describe('queue panel', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    trackCache.clear();
  });
  afterEach(() => bridge.uninstall());

  async function open(queue: QueueItem[], index: number | null, onClose = vi.fn()) {
    bridge.answer('get_player_state', { ...playerState([], index), queue });
    renderHookIn(
      () => null,
      (c) => (
        <PlayerProvider>
          {c}
          <QueuePanel open onClose={onClose} />
        </PlayerProvider>
      ),
    );
    await flush();
    const rows = () => [...document.querySelectorAll('.cv-queue-item')] as HTMLElement[];
    return { rows, onClose };
  }

  it('shows the empty line and no Clear button for an empty queue', async () => {
    await open([], null);
    expect(screen.getByText('The queue is empty — play something first.')).toBeTruthy();
    expect(screen.getByText('0 tracks')).toBeTruthy();
    expect(screen.queryByText('Clear')).toBeNull();
  });

  it('marks every entry of the current id and writes the fallbacks', async () => {
    const { rows } = await open([item(1), item(2), item(1), byPath(0, '/data/downloads/x.mp3')], 0);
    expect(screen.getByText('4 tracks')).toBeTruthy();
    expect(rows().map((r) => r.classList.contains('is-current'))).toEqual([true, false, true, false]);
    expect(rows().map((r) => r.querySelector('.cv-queue-idx')?.textContent)).toEqual(['', '2', '', '4']);
    const last = within(rows()[3]);
    expect(last.getByText('Unknown title')).toBeTruthy();
    expect(last.getByText('Unknown artist')).toBeTruthy();
    expect(last.getByText('0:00')).toBeTruthy();
    expect(last.getByTitle('Downloaded from Soulseek')).toBeTruthy();
  });

  it('uses the cached record path for the Soulseek badge', async () => {
    trackCache.put([makeTrack({ id: 2, path: '/DATA/Downloads/a.flac', title: 'T2', art_path: null })]);
    const { rows } = await open([item(1), item(2)], 0);
    expect(rows().map((r) => !!r.querySelector('.cv-source-badge'))).toEqual([false, true]);
  });

  it.each([
    { label: 'Move up', row: 1, cmd: 'player_queue_move', args: { from: 1, to: 0 } },
    { label: 'Move down', row: 1, cmd: 'player_queue_move', args: { from: 1, to: 2 } },
    { label: 'Remove from queue', row: 2, cmd: 'player_queue_remove_at', args: { index: 2 } },
  ])('$label on row $row', async ({ label, row, cmd, args }) => {
    bridge.answer(cmd, playerState([1, 2, 3], 0));
    const { rows } = await open([item(1), item(2), item(3)], 0);
    await act(async () => fireEvent.click(within(rows()[row]).getByLabelText(label)));
    expect(bridge.argsOf(cmd)).toEqual([args]);
  });

  it('disables moving the first row up and the last row down', async () => {
    const { rows } = await open([item(1), item(2)], 0);
    expect((within(rows()[0]).getByLabelText('Move up') as HTMLButtonElement).disabled).toBe(true);
    expect((within(rows()[1]).getByLabelText('Move down') as HTMLButtonElement).disabled).toBe(true);
    expect((within(rows()[0]).getByLabelText('Move down') as HTMLButtonElement).disabled).toBe(false);
  });

  it('plays a clicked row where it stands and shows a refusal as a toast', async () => {
    const queue = [item(1), byPath(0, '/x.mp3'), item(3)];
    bridge.answer('player_play_index', () => ({ ...playerState([1, 0, 3], 1), queue }));
    const { rows } = await open(queue, 0);
    await act(async () => fireEvent.click(rows()[1].querySelector('.cv-queue-item-main') as HTMLElement));
    await flush();
    expect(bridge.argsOf('player_play_index')).toEqual([{ index: 1 }]);
    expect(bridge.argsOf('set_queue_and_play')).toEqual([]);
    expect(rows()).toHaveLength(3);
    expect(rows()[1].classList.contains('is-current')).toBe(true);

    bridge.fail('player_play_index', 'no track at index 2');
    await act(async () => fireEvent.click(rows()[2].querySelector('.cv-queue-item-main') as HTMLElement));
    await flush();
    expect(toastTexts()).toContain('no track at index 2');
  });

  it('clears, and closes from the button and the backdrop', async () => {
    bridge.answer('player_queue_clear', playerState([], null));
    const { onClose } = await open([item(1)], 0);
    await act(async () => fireEvent.click(screen.getByText('Clear')));
    await flush();
    expect(screen.getByText('The queue is empty — play something first.')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Close queue'));
    fireEvent.click(document.querySelector('.cv-queue-backdrop') as HTMLElement);
    expect(onClose).toHaveBeenCalledTimes(2);
  });

  it('shows the move and remove buttons while the focus is in the entry, as on hover', async () => {
    const style = await addSheet('player.css', import.meta.url);
    try {
      const { rows } = await open([item(1), item(2)], 0);
      const actions = (i: number) => rows()[i].querySelector('.cv-queue-item-actions') as HTMLElement;
      (rows()[1].querySelector('.cv-queue-item-main') as HTMLElement).focus();
      expect([getComputedStyle(actions(1)).display, getComputedStyle(actions(0)).display]).toEqual(['flex', 'none']);
    } finally {
      style.remove();
    }
  });

  it('is one tab stop, an entry, which moves with the arrow keys and plays on Enter', async () => {
    bridge.answer('player_play_index', () => playerState([1, 2, 3], 1));
    bridge.answer('player_queue_remove_at', () => playerState([1, 3], 0));
    const { rows } = await open([item(1), item(2), item(3)], 0);
    const key = (k: string) => act(async () => void fireEvent.keyDown(document.activeElement!, { key: k }));
    const grid = screen.getByRole('grid', { name: 'Queue' });
    expect([rows().map((r) => r.tabIndex), [...grid.querySelectorAll('button')].every((b) => b.tabIndex === -1)]).toEqual([[0, -1, -1], true]);
    rows()[0].focus();
    await key('ArrowDown');
    await key('Enter');
    expect(bridge.argsOf('player_play_index')).toEqual([{ index: 1 }]);
    // Right enters the entry's controls, End goes to its last one.
    await key('ArrowRight');
    await key('End');
    expect(document.activeElement?.getAttribute('aria-label')).toBe('Remove from queue');
    await act(async () => fireEvent.click(document.activeElement!));
    expect(bridge.argsOf('player_queue_remove_at')).toEqual([{ index: 1 }]);
  });
});
