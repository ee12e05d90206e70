import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { OrganizeChange } from '../../bridge/records';
import { TOAST_LIFETIME_MS } from '../../stores/toasts';
import { answerStartup, flush, renderInStores, toastTexts } from '../../test/fixtures';
import { lastMove, rememberMove } from './organize';
import { OrganizeDialog } from './OrganizeDialog';

const change = (id: number): OrganizeChange => ({ track_id: id, from: `/m/in/${id}.flac`, to: `/m/A/B/${id}.flac`, error: null });

describe('organise dialog', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge);
    lastMove.set({ kind: null, moved: 0 });
    bridge.answer('organize_preview', [change(1), change(2)]);
    bridge.answer('organize_apply', { moved: 2, failed: [] });
    bridge.answer('set_organize_config', null);
    bridge.answer('organize_undo', 2);
  });
  afterEach(() => {
    bridge.uninstall();
    vi.useRealTimers();
  });

  const open = async () => {
    const onClose = vi.fn();
    const view = renderInStores(<OrganizeDialog onClose={onClose} />);
    await flush();
    return { ...view, onClose };
  };
  const undoButton = () => screen.queryByRole('button', { name: 'Undo last organize' });

  it('keeps the undo of the last organise once its toast has gone, until it is used', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    const first = await open();
    expect(undoButton()).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(first.onClose).toHaveBeenCalled();
    expect(toastTexts()).toEqual(['Moved 2 files — library updated']);
    act(() => vi.advanceTimersByTime(TOAST_LIFETIME_MS));
    expect(toastTexts()).toEqual([]);
    first.unmount();

    // Opened again later: the way back is still there.
    await open();
    expect(screen.getByText('Your last organize moved 2 files.')).toBeTruthy();
    fireEvent.click(undoButton()!);
    await flush();
    expect(bridge.argsOf('organize_undo')).toHaveLength(1);
    expect(toastTexts()).toEqual(['Undone — 2 files moved back']);
    // Undone once: nothing is left to undo.
    expect(undoButton()).toBeNull();
  });

  it('offers no undo once a downloads move has replaced what undo reverts', async () => {
    rememberMove('organize', 5);
    rememberMove('downloads', 1);
    await open();
    expect(undoButton()).toBeNull();
  });

  it('keeps the offer when the undo failed', async () => {
    rememberMove('organize', 3);
    bridge.fail('organize_undo', 'create /m/in: Permission denied (os error 13)');
    await open();
    fireEvent.click(undoButton()!);
    await flush();
    expect(toastTexts()).toEqual(['create /m/in: Permission denied (os error 13)']);
    expect(undoButton()).not.toBeNull();
  });

  it('an apply that moved nothing leaves nothing to undo', async () => {
    rememberMove('organize', 3);
    bridge.answer('organize_apply', { moved: 0, failed: [{ ...change(1), error: 'updating track path' }] });
    await open();
    fireEvent.click(screen.getByRole('button', { name: 'Preview' }));
    await flush();
    fireEvent.click(screen.getByRole('button', { name: 'Apply 2 moves' }));
    await flush();
    expect(undoButton()).toBeNull();
  });
});
