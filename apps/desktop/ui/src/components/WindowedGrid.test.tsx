import { describe, expect, it } from 'vitest';
import { gridShape, type GridStyle } from './WindowedGrid';

const STYLED: GridStyle = { minColumn: 158, gap: 18, itemHeight: (width) => width + 44 };

describe('grid shape', () => {
  it.each([
    { name: 'laid out: the template and the first card', width: 546, template: '170px 170px 170px', gap: '18px', card: 214, want: { columns: 3, pitch: 232 } },
    { name: 'no resolved template: columns from the styled sizes', width: 1000, template: 'repeat(auto-fill, minmax(158px, 1fr))', gap: '', card: 0, want: { columns: 5, pitch: 185.6 + 44 + 18 } },
    { name: 'not laid out: one column of estimated cards', width: 0, template: '', gap: '', card: 0, want: { columns: 1, pitch: 158 + 44 + 18 } },
  ])('$name', ({ width, template, gap, card, want }) => {
    const grid = document.createElement('div');
    grid.style.gridTemplateColumns = template;
    grid.style.rowGap = gap;
    Object.defineProperty(grid, 'clientWidth', { value: width });
    if (card) {
      const first = document.createElement('div');
      first.getBoundingClientRect = () => ({ height: card }) as DOMRect;
      grid.append(first);
    }
    const shape = gridShape(grid, STYLED);
    expect(shape.columns).toBe(want.columns);
    expect(shape.pitch).toBeCloseTo(want.pitch);
  });
});
