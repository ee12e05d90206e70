import { useEffect, useRef, useState, type ReactNode } from 'react';
import { useEscape } from './useEscape';

/**
 * A centred dialog above a backdrop; a click outside or Escape closes it. `label` names it when
 * the heading says more. Closed, it gives the focus back to what had it when it opened (or, when
 * that is gone, to the table row it was in), unless the focus has been put elsewhere meanwhile.
 */
export function Dialog({
  title,
  label,
  className,
  onClose,
  children,
}: {
  title: string;
  label?: string;
  className?: string;
  onClose: () => void;
  children?: ReactNode;
}) {
  useEscape(true, onClose);
  // Read while rendering: a field's autoFocus takes the focus before any effect runs.
  const [opener] = useState(() => {
    const el = document.activeElement;
    return el instanceof HTMLElement && el !== document.body ? { el, row: el.closest<HTMLElement>('[role="row"][tabindex]') } : null;
  });
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const dialog = box.current;
    return () => {
      // Still shown: only an effect run again, as React's strict mode does.
      if (dialog?.isConnected) return;
      const now = document.activeElement;
      if (now && now !== document.body && !dialog?.contains(now)) return;
      const back = opener?.el.isConnected ? opener.el : opener?.row?.isConnected ? opener.row : null;
      back?.focus({ preventScroll: true });
    };
  }, [opener]);
  return (
    <div className="cv-menu-backdrop cv-dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div ref={box} className={className ? `cv-dialog ${className}` : 'cv-dialog'} role="dialog" aria-modal="true" aria-label={label ?? title}>
        <div className="cv-dialog-head">
          <h2 className="cv-dialog-title">{title}</h2>
          <button type="button" className="cv-icon-btn" aria-label="Close" onClick={onClose}>
            ×
          </button>
        </div>
        {children}
      </div>
    </div>
  );
}
