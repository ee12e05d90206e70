// Where the keyboard focus lands in a view that has just come up, so that it is never left on the
// page's body: the control the view marks with `data-landing`, else its selected tab, else its
// first control.

const CONTROLS = 'input:not([type="hidden"]), button, select, textarea, a[href], [tabindex="0"]';

const canTake = (el: HTMLElement) => !(el as HTMLButtonElement).disabled && el.tabIndex >= 0 && el.closest('[hidden]') === null;

/** Focuses the landing control of `view`; false when none took the focus. */
export function landFocus(view: HTMLElement | null): boolean {
  if (!view) return false;
  const candidates = [
    ...view.querySelectorAll<HTMLElement>('[data-landing]'),
    ...view.querySelectorAll<HTMLElement>('[role="tab"][aria-selected="true"]'),
    ...view.querySelectorAll<HTMLElement>(CONTROLS),
  ];
  for (const el of candidates) {
    if (!canTake(el)) continue;
    el.focus({ preventScroll: true });
    // A control the engine cannot focus (not laid out) leaves it where it was.
    if (document.activeElement === el) return true;
  }
  return false;
}

/** Whether the focus is nowhere: on the body, or on nothing. */
export const focusLost = () => document.activeElement === null || document.activeElement === document.body;
