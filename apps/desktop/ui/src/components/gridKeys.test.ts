import { describe, expect, it } from 'vitest';
import { gridMove, menuMove, nearestControl, type GridKey } from './gridKeys';

const key = (k: string, mods: Partial<GridKey> = {}): GridKey => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
// Ten rows, three rows to a page; the row's controls: a checkbox, a disabled button, two stars.
const size = { rows: 10, page: 3, controls: [true, false, true, true] };

describe('moving in a track table', () => {
  it.each([
    { name: 'Down keeps the column', e: key('ArrowDown'), at: { row: 2, control: 3 }, to: { row: 3, control: 3 } },
    { name: 'Up from the first row stays', e: key('ArrowUp'), at: { row: 0, control: -1 }, to: { row: 0, control: -1 } },
    { name: 'Down from the last row stays', e: key('ArrowDown'), at: { row: 9, control: -1 }, to: { row: 9, control: -1 } },
    { name: 'Page Down moves a page, not past the end', e: key('PageDown'), at: { row: 8, control: -1 }, to: { row: 9, control: -1 } },
    { name: 'Page Up moves a page', e: key('PageUp'), at: { row: 5, control: 0 }, to: { row: 2, control: 0 } },
    { name: 'Home on a row goes to the first row', e: key('Home'), at: { row: 5, control: -1 }, to: { row: 0, control: -1 } },
    { name: 'End on a row goes to the last row', e: key('End'), at: { row: 5, control: -1 }, to: { row: 9, control: -1 } },
    { name: 'Home on a control goes to its row', e: key('Home'), at: { row: 5, control: 2 }, to: { row: 5, control: -1 } },
    { name: 'End on a control goes to the row’s last one', e: key('End'), at: { row: 5, control: 0 }, to: { row: 5, control: 3 } },
    { name: 'Ctrl+End goes to the last row in the same column', e: key('End', { ctrlKey: true }), at: { row: 1, control: 2 }, to: { row: 9, control: 2 } },
    { name: 'Right from the row enters its first control', e: key('ArrowRight'), at: { row: 4, control: -1 }, to: { row: 4, control: 0 } },
    { name: 'Right skips a disabled control', e: key('ArrowRight'), at: { row: 4, control: 0 }, to: { row: 4, control: 2 } },
    { name: 'Right on the last control stays', e: key('ArrowRight'), at: { row: 4, control: 3 }, to: { row: 4, control: 3 } },
    { name: 'Left skips a disabled control', e: key('ArrowLeft'), at: { row: 4, control: 2 }, to: { row: 4, control: 0 } },
    { name: 'Left from the first control goes back to the row', e: key('ArrowLeft'), at: { row: 4, control: 0 }, to: { row: 4, control: -1 } },
  ])('$name', ({ e, at, to }) => {
    expect(gridMove(e, at, size)).toEqual(to);
  });

  it.each([
    { name: 'Ctrl+Right, which skips a track', e: key('ArrowRight', { ctrlKey: true }) },
    { name: '⌘+Left, which goes back a track', e: key('ArrowLeft', { metaKey: true }) },
    { name: 'Shift+Down', e: key('ArrowDown', { shiftKey: true }) },
    { name: 'Alt+Up', e: key('ArrowUp', { altKey: true }) },
    { name: 'Enter', e: key('Enter') },
    { name: 'Space', e: key(' ') },
  ])('leaves $name to others', ({ e }) => {
    expect(gridMove(e, { row: 3, control: -1 }, size)).toBeNull();
  });

  it.each([
    { want: -1, got: -1 },
    { want: 1, got: 2 },
    { want: 7, got: 3 },
  ])('lands a move on control $want of a row on $got', ({ want, got }) => {
    expect(nearestControl(size.controls, want)).toBe(got);
  });

  it('lands on the row itself when none of its controls can take the focus', () => {
    expect(nearestControl([false, false], 1)).toBe(-1);
  });
});

describe('moving in a menu', () => {
  it.each([
    { key: 'ArrowDown', at: 1, to: 2 },
    { key: 'ArrowDown', at: 4, to: 0 },
    { key: 'ArrowUp', at: 0, to: 4 },
    { key: 'ArrowUp', at: -1, to: 4 },
    { key: 'Home', at: 3, to: 0 },
    { key: 'End', at: 0, to: 4 },
    { key: 'Enter', at: 2, to: null },
  ])('$key from item $at goes to $to', ({ key: k, at, to }) => {
    expect(menuMove(k, at, 5)).toBe(to);
  });

  it.each([
    { key: 'ArrowRight', at: 4, to: 0 },
    { key: 'ArrowLeft', at: 0, to: 4 },
    { key: 'End', at: 1, to: 4 },
    { key: 'ArrowDown', at: 1, to: null },
  ])('in a row of tabs $key from tab $at goes to $to', ({ key: k, at, to }) => {
    expect(menuMove(k, at, 5, true)).toBe(to);
  });
});
