import { useEffect } from 'react';
import { useLatest } from './useLatest';

/** While `open`, Escape calls `close`. Menus and panels each register one; modals close through useModal. */
export function useEscape(open: boolean, close: () => void): void {
  const latest = useLatest(close);
  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== 'Escape') return;
      e.preventDefault();
      latest.current();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [open, latest]);
}
