import { describe, expect, it } from 'vitest';
import { sliderKey, type SliderKey } from './sliderKeys';

const key = (k: string, mods: Partial<SliderKey> = {}): SliderKey => ({ key: k, ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, ...mods });
const range = { min: 0, max: 100, step: 5, page: 30 };

describe('slider keys', () => {
  it.each([
    { k: 'ArrowRight', from: 50, to: 55 },
    { k: 'ArrowUp', from: 50, to: 55 },
    { k: 'ArrowLeft', from: 50, to: 45 },
    { k: 'ArrowDown', from: 50, to: 45 },
    { k: 'PageUp', from: 50, to: 80 },
    { k: 'PageDown', from: 50, to: 20 },
    { k: 'Home', from: 50, to: 0 },
    { k: 'End', from: 50, to: 100 },
    { k: 'ArrowRight', from: 98, to: 100 },
    { k: 'PageDown', from: 10, to: 0 },
  ])('$k from $from goes to $to', ({ k, from, to }) => {
    expect(sliderKey(key(k), from, range)).toBe(to);
  });

  it.each([
    { name: 'Ctrl+Right, which skips a track', e: key('ArrowRight', { ctrlKey: true }) },
    { name: '⌘+Left', e: key('ArrowLeft', { metaKey: true }) },
    { name: 'Shift+Up', e: key('ArrowUp', { shiftKey: true }) },
    { name: 'Space, which plays or pauses', e: key(' ') },
    { name: 'Tab', e: key('Tab') },
  ])('leaves $name to others', ({ e }) => {
    expect(sliderKey(e, 50, range)).toBeNull();
  });
});
