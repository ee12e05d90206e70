import { useEffect, useLayoutEffect, useRef, useState } from 'react';
import { createPortal } from 'react-dom';

/** How long the pointer rests on an element before its tip shows. */
export const TIP_DELAY_MS = 300;

interface Box {
  left: number;
  top: number;
  width: number;
  height: number;
}

/**
 * Where a tip of `size` goes for an element at `anchor`: centred above it, below it when there
 * is no room above, and always inside the window (so it never widens a scrolling parent).
 */
export function placeTip(anchor: Box, size: { width: number; height: number }, view: { width: number; height: number }, gap = 6, margin = 8) {
  const centred = anchor.left + anchor.width / 2 - size.width / 2;
  const left = Math.max(margin, Math.min(centred, view.width - size.width - margin));
  const above = anchor.top - gap - size.height;
  const top = above >= margin ? above : Math.min(anchor.top + anchor.height + gap, view.height - size.height - margin);
  return { left, top };
}

/** Whether an open menu, or a modal dialog the element is not part of, keeps its tip away. */
function covered(el: Element) {
  if (document.querySelector('[role="menu"]')) return true;
  const dialogs = document.querySelectorAll('[aria-modal="true"]');
  return dialogs.length > 0 && !dialogs[dialogs.length - 1].contains(el);
}

const sameBox = (a: Box, b: Box) => a.left === b.left && a.top === b.top && a.width === b.width && a.height === b.height;

interface Shown {
  el: Element;
  text: string;
  at: Box;
}

/**
 * The page's one tooltip, for every element with a data-tip: it shows after the pointer rests
 * on the element and goes as soon as the element is pressed, scrolled, moved or taken away, so
 * it never floats where its element no longer is. No tip shows while a menu is open, so none
 * covers the menu its button opened; while a modal dialog is open only the dialog's own
 * elements show tips, and a tip shown when one opens goes.
 */
export function Tooltips() {
  const [shown, setShown] = useState<Shown | null>(null);
  const box = useRef<HTMLDivElement>(null);
  const [place, setPlace] = useState<{ left: number; top: number } | null>(null);

  useEffect(() => {
    let target: Element | null = null;
    let pending: ReturnType<typeof setTimeout> | null = null;
    let watch: MutationObserver | null = null;

    const hide = () => {
      if (pending) clearTimeout(pending);
      pending = null;
      watch?.disconnect();
      watch = null;
      target = null;
      setShown(null);
    };
    const show = (el: Element) => {
      pending = null;
      const text = el.getAttribute('data-tip');
      if (!el.isConnected || !text || covered(el)) return;
      const at = el.getBoundingClientRect();
      const first: Box = { left: at.left, top: at.top, width: at.width, height: at.height };
      // Any change to the page may have moved or removed the element, or opened a dialog or
      // menu over it: the tip goes with it.
      watch = new MutationObserver(() => {
        if (target !== el) return;
        if (!el.isConnected || el.getAttribute('data-tip') !== text || !sameBox(el.getBoundingClientRect(), first) || covered(el)) hide();
      });
      watch.observe(document.body, { childList: true, subtree: true, attributes: true, characterData: true });
      setShown({ el, text, at: first });
    };
    const onOver = (e: Event) => {
      const el = e.target instanceof Element ? e.target.closest('[data-tip]') : null;
      if (el === target) return;
      hide();
      if (!el || !el.getAttribute('data-tip')) return;
      target = el;
      pending = setTimeout(() => show(el), TIP_DELAY_MS);
    };
    const onOut = (e: Event) => {
      const to = (e as PointerEvent).relatedTarget;
      if (target && !(to instanceof Node && target.contains(to))) hide();
    };

    const gone = ['pointerdown', 'keydown', 'wheel', 'scroll'] as const;
    document.addEventListener('pointerover', onOver, true);
    document.addEventListener('pointerout', onOut, true);
    for (const kind of gone) document.addEventListener(kind, hide, true);
    window.addEventListener('resize', hide);
    window.addEventListener('blur', hide);
    return () => {
      hide();
      document.removeEventListener('pointerover', onOver, true);
      document.removeEventListener('pointerout', onOut, true);
      for (const kind of gone) document.removeEventListener(kind, hide, true);
      window.removeEventListener('resize', hide);
      window.removeEventListener('blur', hide);
    };
  }, []);

  // Placed once its own size is known.
  useLayoutEffect(() => {
    const r = box.current?.getBoundingClientRect();
    setPlace(shown && r ? placeTip(shown.at, r, { width: window.innerWidth, height: window.innerHeight }) : null);
  }, [shown]);

  if (!shown) return null;
  return createPortal(
    <div ref={box} className="cv-tip" role="tooltip" style={place ? { left: place.left, top: place.top } : { left: 0, top: 0, visibility: 'hidden' }}>
      {shown.text}
    </div>,
    document.body,
  );
}
