import { useEffect, type KeyboardEvent, type RefObject } from 'react';
import { menuMove } from './gridKeys';

const ITEMS = '[role="menuitem"]:not(:disabled)';

/**
 * The keys of a menu that a menu button opened: opening it moves the focus to its first item;
 * the arrow keys, Home and End move between its items (those of a list opened inside it
 * included); Tab closes it. Enter and Space act through the items' own buttons, Escape through
 * the menu's own `useEscape`. Returns the menu's key handler.
 */
export function useMenuKeys(box: RefObject<HTMLElement | null>, onClose: () => void) {
  useEffect(() => {
    box.current?.querySelector<HTMLElement>(ITEMS)?.focus({ preventScroll: true });
  }, [box]);
  return (e: KeyboardEvent<HTMLElement>) => {
    if (e.key === 'Tab') {
      e.preventDefault();
      onClose();
      return;
    }
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const all = [...(box.current?.querySelectorAll<HTMLElement>(ITEMS) ?? [])];
    const next = menuMove(e.key, all.indexOf(document.activeElement as HTMLElement), all.length);
    if (next === null) return;
    e.preventDefault();
    all[next].focus({ preventScroll: true });
  };
}
