import { useLayoutEffect } from 'react';
import { useToastList } from '../stores/toasts';
import './ToastStack.css';

export function ToastStack() {
  const { toasts, dismiss, attachArea } = useToastList();
  // Layout effect: attached before any store's start loads can raise a toast.
  useLayoutEffect(() => attachArea(), [attachArea]);
  return (
    <div className="cv-toasts" role="status" aria-live="polite">
      {toasts.map((t) => (
        <div key={t.id} className={`cv-toast cv-toast-${t.kind}`}>
          <span className="cv-toast-text">{t.message}</span>
          {t.action && (
            <button
              type="button"
              className="cv-toast-action"
              onClick={() => {
                t.action?.onClick();
                dismiss(t.id);
              }}
            >
              {t.action.label}
            </button>
          )}
        </div>
      ))}
    </div>
  );
}
