import type { ReactNode } from 'react';

export interface EmptyStateProps {
  icon?: ReactNode;
  title: string;
  subtitle?: string;
  actionLabel?: string;
  onAction?: () => void;
}

export function EmptyState({ icon, title, subtitle, actionLabel, onAction }: EmptyStateProps) {
  return (
    <div className="cv-empty">
      {icon && <div className="cv-empty-icon">{icon}</div>}
      <div className="cv-empty-title">{title}</div>
      {subtitle && <div className="cv-empty-subtitle">{subtitle}</div>}
      {actionLabel && onAction && (
        <button type="button" className="cv-btn cv-btn-primary cv-empty-action" onClick={onAction}>
          {actionLabel}
        </button>
      )}
    </div>
  );
}
