import { render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { Windowed } from './Windowed';

const ROW = 40;
const VIEW = 400;
const COUNT = 5000;

// Laid out as the page would: the pane VIEW px high with its top at 0, the list's body at the
// top of its content.
const layout = {
  clientHeight(this: HTMLElement) {
    return this.classList.contains('pane') ? VIEW : 0;
  },
  scrollHeight(this: HTMLElement) {
    return this.classList.contains('pane') ? COUNT * ROW : 0;
  },
};
const rect = (el: Element) => ({ top: el.classList.contains('body') ? -(el.closest('.pane')?.scrollTop ?? 0) : 0 }) as DOMRect;

describe('windowed list', () => {
  const env = globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean };
  const kept = Object.fromEntries(['clientHeight', 'scrollHeight', 'getBoundingClientRect'].map((k) => [k, Object.getOwnPropertyDescriptor(Element.prototype, k)!]));
  beforeEach(() => {
    Object.defineProperty(Element.prototype, 'clientHeight', { configurable: true, get: layout.clientHeight });
    Object.defineProperty(Element.prototype, 'scrollHeight', { configurable: true, get: layout.scrollHeight });
    Object.defineProperty(Element.prototype, 'getBoundingClientRect', {
      configurable: true,
      value(this: Element) {
        return rect(this);
      },
    });
  });
  afterEach(() => {
    for (const [k, d] of Object.entries(kept)) Object.defineProperty(Element.prototype, k, d);
    env.IS_REACT_ACT_ENVIRONMENT = true;
  });

  it('holds the rows in view once the scroll event is handled, before the frame paints', () => {
    const { container } = render(
      <div className="pane" style={{ overflowY: 'auto' }}>
        <Windowed count={COUNT} rowHeight={ROW} className="body" row={(i, style) => <div key={i} className="row" data-row={i} style={style} />} />
      </div>,
    );
    const pane = container.querySelector<HTMLElement>('.pane')!;
    const shown = () => [...container.querySelectorAll<HTMLElement>('.row')].map((r) => Number(r.dataset.row));
    // Scrolled as the page scrolls: the event comes in the steps of the next frame, outside any
    // render, and what the list holds once it is handled is what that frame paints.
    env.IS_REACT_ACT_ENVIRONMENT = false;
    for (const top of [100000, 4000, 199600, 0, 120]) {
      pane.scrollTop = top;
      pane.dispatchEvent(new Event('scroll'));
      const rows = shown();
      expect(Math.min(...rows), `at ${top} px`).toBeLessThanOrEqual(Math.floor(top / ROW));
      expect(Math.max(...rows), `at ${top} px`).toBeGreaterThanOrEqual(Math.min(COUNT, Math.ceil((top + VIEW) / ROW)) - 1);
    }
  });
});
