import type { ReactNode } from 'react';
import { useEscape } from './useEscape';

/** A centred dialog above a backdrop; a click outside or Escape closes it. `label` names it when the heading says more. */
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
  return (
    <div className="cv-menu-backdrop cv-dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div className={className ? `cv-dialog ${className}` : 'cv-dialog'} role="dialog" aria-modal="true" aria-label={label ?? title}>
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
