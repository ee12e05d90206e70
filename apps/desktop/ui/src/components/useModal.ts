import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from 'react';
import { modalChanged } from '../bridge/window';
import { useLatest } from './useLatest';

// What every modal of the page does while it is open, as the modal dialog pattern has it: the
// focus goes inside when it opens, Tab and Shift+Tab go round inside it, Escape closes it, and
// the focus goes back to what had it when it closes. Only the topmost of open modals answers
// the keys, so the quick search opened over a dialog closes alone. Each change of the modal
// layer is told to the window, whose tooltip for what lies under it then goes.

interface Open {
  box: RefObject<HTMLElement | null>;
  close: RefObject<() => void>;
}

const stack: Open[] = [];

// Kinds of input that take typed text or a choice from a list: the fields a dialog starts in.
const NOT_FIELDS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'image', 'file', 'range', 'color', 'hidden']);
const FOCUSABLE = 'a[href], button, input, select, textarea, iframe, [tabindex], [contenteditable]:not([contenteditable="false"])';

function shown(el: HTMLElement, box: HTMLElement): boolean {
  if (getComputedStyle(el).visibility === 'hidden') return false;
  for (let node: HTMLElement | null = el; node && node !== box; node = node.parentElement) {
    if (node.hidden || node.inert || getComputedStyle(node).display === 'none') return false;
  }
  return true;
}

/**
 * The elements Tab stops at inside `box`, in document order: enabled, shown, not taken out of
 * the order, and of each group of radio buttons only the checked one (else the first), as the
 * browser's own order has it.
 */
function tabStops(box: HTMLElement): HTMLElement[] {
  const all = [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.tabIndex >= 0 && !el.matches(':disabled') && !(el instanceof HTMLInputElement && el.type === 'hidden') && shown(el, box),
  );
  const groups = new Map<string, HTMLInputElement[]>();
  for (const el of all) {
    if (el instanceof HTMLInputElement && el.type === 'radio' && el.name) groups.set(el.name, [...(groups.get(el.name) ?? []), el]);
  }
  return all.filter((el) => {
    if (!(el instanceof HTMLInputElement && el.type === 'radio' && el.name)) return true;
    const group = groups.get(el.name) ?? [];
    return el === (group.find((r) => r.checked) ?? group[0]);
  });
}

/** Where the focus starts: the first field, else the default button, else the first stop below the heading row. */
function startAt(box: HTMLElement): HTMLElement | null {
  const stops = tabStops(box);
  const field = stops.find(
    (el) => el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement || (el instanceof HTMLInputElement && !NOT_FIELDS.has(el.type)),
  );
  if (field) return field;
  const button = stops.find((el) => el.matches('button[type="submit"], .cv-btn-primary'));
  return button ?? stops.find((el) => !el.closest('[data-modal-head]')) ?? null;
}

// Heard before anything else on the page; the key's own move of the focus is cancelled.
function onTab(e: KeyboardEvent) {
  const box = stack.at(-1)?.box.current;
  // Shift+Tab may reach the page with the key "Unidentified": the key's place says it is Tab.
  if (!box || (e.key !== 'Tab' && e.code !== 'Tab') || e.ctrlKey || e.altKey || e.metaKey) return;
  e.preventDefault();
  const stops = tabStops(box);
  if (stops.length === 0) {
    box.focus();
    return;
  }
  const at = stops.indexOf(document.activeElement as HTMLElement);
  const next = e.shiftKey ? (at <= 0 ? stops.length - 1 : at - 1) : at === -1 || at === stops.length - 1 ? 0 : at + 1;
  stops[next].focus();
}

// Heard last, so a field inside that answers Escape itself keeps it.
function onEscape(e: KeyboardEvent) {
  const top = stack.at(-1);
  if (!top || e.key !== 'Escape' || e.defaultPrevented || e.isComposing) return;
  e.preventDefault();
  top.close.current();
}

/** How many modals are open now. */
export const modalsOpen = () => stack.length;

function push(open: Open) {
  if (stack.length === 0) {
    window.addEventListener('keydown', onTab, true);
    window.addEventListener('keydown', onEscape);
  }
  stack.push(open);
  modalChanged(true);
}

function pop(open: Open) {
  const i = stack.indexOf(open);
  if (i >= 0) stack.splice(i, 1);
  if (stack.length === 0) {
    window.removeEventListener('keydown', onTab, true);
    window.removeEventListener('keydown', onEscape);
  }
  modalChanged(stack.length > 0);
}

/**
 * Makes `box` (the element with role dialog, which should take the focus itself, tabIndex -1)
 * modal while the calling component is shown. The focus goes to its first field or default
 * button when it opens, unless one of its elements took it already (autoFocus); while the box
 * holds only its heading row (data-modal-head) the box itself holds the focus, and the focus
 * moves on once the content the box waited for is shown. Closed, it gives the focus back to
 * what had it when it opened (or, when that is gone, to the table row it was in), unless the
 * focus has been put elsewhere meanwhile.
 */
export function useModal(box: RefObject<HTMLElement | null>, onClose: () => void): void {
  const close = useLatest(onClose);
  // Read while rendering: a field's autoFocus takes the focus before any effect runs.
  const [opener] = useState(() => {
    const el = document.activeElement;
    return el instanceof HTMLElement && el !== document.body ? { el, row: el.closest<HTMLElement>('[role="row"][tabindex]') } : null;
  });
  const settled = useRef(false);
  const tried = useRef(false);

  useLayoutEffect(() => {
    const entry = { box, close };
    push(entry);
    return () => pop(entry);
  }, [box, close]);

  useEffect(() => {
    const dialog = box.current;
    // Run once the box has left the page.
    return () => {
      // Still shown: only an effect run again, as React's strict mode does.
      if (dialog?.isConnected) return;
      const now = document.activeElement;
      if (now && now !== document.body && !dialog?.contains(now)) return;
      const back = opener?.el.isConnected ? opener.el : opener?.row?.isConnected ? opener.row : null;
      back?.focus({ preventScroll: true });
    };
  }, [box, opener]);

  // After every render until the focus found its place: content shown late (loaded tags, a
  // match) gets it then, if the user has not moved it meanwhile.
  useLayoutEffect(() => {
    const dialog = box.current;
    if (settled.current || !dialog) return;
    const now = document.activeElement;
    if (now instanceof HTMLElement && now !== dialog && dialog.contains(now)) {
      settled.current = true;
      return;
    }
    // Put somewhere else since the box took it: left there.
    if (tried.current && now && now !== dialog && now !== document.body) return;
    tried.current = true;
    const start = startAt(dialog);
    if (start) {
      settled.current = true;
      start.focus();
    } else if (now !== dialog) dialog.focus();
  });
}
