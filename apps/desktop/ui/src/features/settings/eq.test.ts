import { describe, expect, it } from 'vitest';
import { gainsFromStored, presetName } from './eq';

describe('equaliser presets', () => {
  it.each([
    [[0, 0, 0, 0, 0], 'Flat'],
    [[5, 2.5, 0, 0, 0.005], 'Bass Boost'],
    [[5, 2.5, 0, 0, 0.5], 'Custom'],
    [[0, 0, 0, 2.5, 5], 'Treble Boost'],
    [[0, -1, 1, 3, 1], 'Vocal'],
    [[3, 1, 0, 2, 3], 'Electronic'],
    [[3, 1, -1, 1, 3], 'Rock'],
    [[3, 1, -0.99, 1, 3], 'Rock'],
  ])('%j is %s', (gains, name) => expect(presetName(gains)).toBe(name));

  it.each([
    [[1, 2, 3], [0, 0, 0, 0, 0]],
    [[1, 2, 3, 4, 5, 6], [0, 0, 0, 0, 0]],
    [undefined, [0, 0, 0, 0, 0]],
    [[1, null, 3, 4, 5], [1, 0, 3, 4, 5]],
  ])('stored %j starts the sliders at %j', (stored, gains) => expect(gainsFromStored(stored)).toEqual(gains));
});
