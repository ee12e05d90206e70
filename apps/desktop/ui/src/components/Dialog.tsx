import { useRef, type ReactNode } from 'react';
import { useModal } from './useModal';

/**
 * A centred modal dialog above a backdrop; a click outside or Escape closes it, and while it is
 * open the focus stays inside (useModal). `label` names it when the heading says more.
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
  const box = useRef<HTMLDivElement>(null);
  useModal(box, onClose);
  return (
    <div className="cv-menu-backdrop cv-dialog-backdrop" onClick={(e) => e.target === e.currentTarget && onClose()}>
      <div
        ref={box}
        className={className ? `cv-dialog ${className}` : 'cv-dialog'}
        role="dialog"
        aria-modal="true"
        aria-label={label ?? title}
        tabIndex={-1}
      >
        <div className="cv-dialog-head" data-modal-head>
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
