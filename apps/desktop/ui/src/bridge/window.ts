import { invoke } from './native';

/**
 * Tells the window that the page's modal layer changed (a dialog opened or closed; `open`:
 * whether one is still open). The window then takes down the tooltip it shows, or is about to
 * show, for what lay under the pointer before. Nothing depends on the answer.
 */
export function modalChanged(open: boolean): void {
  invoke('plugin:window|modal', { open }).catch(() => {});
}
