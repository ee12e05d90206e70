import { useLayoutEffect, useState, type RefObject } from 'react';

/** The rows to render for a viewport over a list body, with some rows spare either side. */
export function windowSpan(count: number, scrolledPast: number, viewport: number, rowHeight: number, spare = 8): [number, number] {
  // Nothing measured yet (hidden, or no layout): a first screenful.
  if (viewport <= 0) return [0, Math.min(count, 60)];
  const first = Math.max(0, Math.floor(scrolledPast / rowHeight) - spare);
  const last = Math.min(count, Math.ceil((scrolledPast + viewport) / rowHeight) + spare);
  return [Math.min(first, last), last];
}

function scrollParent(node: HTMLElement | null): HTMLElement | null {
  for (let p = node?.parentElement ?? null; p; p = p.parentElement) {
    const overflow = getComputedStyle(p).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return p;
  }
  return null;
}

/**
 * The span of rows of a list body in view, so a list of thousands puts only a screenful in
 * the page. Measured again on scroll, resize, and whenever `count` or `shown` change.
 */
export function useWindow(body: RefObject<HTMLElement | null>, count: number, rowHeight: number, shown = true): [number, number] {
  const [span, setSpan] = useState<[number, number]>(() => windowSpan(count, 0, 0, rowHeight));
  useLayoutEffect(() => {
    const el = body.current;
    const pane = scrollParent(el);
    const measure = () => {
      if (!el) return;
      const viewport = pane ? pane.clientHeight : window.innerHeight;
      const top = el.getBoundingClientRect().top - (pane ? pane.getBoundingClientRect().top : 0);
      const next = windowSpan(count, Math.max(0, -top), viewport, rowHeight);
      setSpan((old) => (old[0] === next[0] && old[1] === next[1] ? old : next));
    };
    measure();
    const target: HTMLElement | Window = pane ?? window;
    target.addEventListener('scroll', measure, { passive: true });
    window.addEventListener('resize', measure);
    return () => {
      target.removeEventListener('scroll', measure);
      window.removeEventListener('resize', measure);
    };
  }, [body, count, rowHeight, shown]);
  // The span is measured after rendering, so it may still cover rows of a longer, earlier list.
  return [Math.min(span[0], count), Math.min(span[1], count)];
}
