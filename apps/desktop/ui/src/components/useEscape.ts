import { useEffect } from 'react';
import { useLatest } from './useLatest';
import { modalsOpen } from './useModal';

/**
 * While `open`, Escape calls `close`. Menus and panels each register one; modals close through
 * useModal, and one opened over a menu or panel takes Escape for itself until it closes.
 */
export function useEscape(open: boolean, close: () => void): void {
  const latest = useLatest(close);
  useEffect(() => {
    if (!open) return;
    const under = modalsOpen();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape' || modalsOpen() > under) return;
      e.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, latest]);
}
