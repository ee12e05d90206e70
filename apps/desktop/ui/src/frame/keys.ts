// The frame's keyboard table, as a pure decision so it can be tested without a DOM tree.

export type KeyAction = 'soulseek' | 'quickSearch' | 'toggle' | 'next' | 'previous';

const TEXT_INPUT_TYPES = new Set(['text', 'search', 'email', 'password', 'url', 'tel', 'number', '']);

/** A key typed into a text input, a text area or an editable element. */
export function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target instanceof HTMLTextAreaElement) return true;
  if (target instanceof HTMLInputElement) return TEXT_INPUT_TYPES.has(target.type);
  return target.isContentEditable;
}

/** Controls that answer Space themselves. */
function takesSpace(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.closest('button, a[href], input, select, [role="button"], [role="link"]') !== null;
}

export function keyAction(e: KeyboardEvent): KeyAction | null {
  const mod = e.ctrlKey || e.metaKey;
  const key = e.key.length === 1 ? e.key.toLowerCase() : e.key;
  // Checked in this order, so Ctrl+Shift+S never opens the quick search.
  if (mod && e.shiftKey && key === 's') return 'soulseek';
  if (mod && (key === 'f' || key === 'k')) return 'quickSearch';
  const typing = isTyping(e.target);
  if (key === ' ' && !mod && !typing && !takesSpace(e.target)) return 'toggle';
  if (mod && key === 'ArrowRight' && !typing) return 'next';
  if (mod && key === 'ArrowLeft' && !typing) return 'previous';
  return null;
}
