import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from 'react';

export type ToastKind = 'info' | 'success' | 'error';

export interface ToastAction {
  label: string;
  onClick: () => void;
}

export interface Toast {
  id: number;
  message: string;
  kind: ToastKind;
  action?: ToastAction;
}

export type ShowToast = (message: string, kind?: ToastKind, action?: ToastAction) => void;

export const TOAST_LIFETIME_MS = 3000;

interface ToastContextValue {
  toasts: Toast[];
  toast: ShowToast;
  dismiss: (id: number) => void;
  /** The toast area calls this while it is mounted; toasts before that are dropped. */
  attachArea: () => () => void;
}

const ToastContext = createContext<ToastContextValue | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [toasts, setToasts] = useState<Toast[]>([]);
  const nextId = useRef(1);
  const areas = useRef(0);
  const timers = useRef(new Map<number, ReturnType<typeof setTimeout>>());

  const dismiss = useCallback((id: number) => {
    const timer = timers.current.get(id);
    if (timer !== undefined) clearTimeout(timer);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const toast = useCallback<ShowToast>(
    (message, kind = 'info', action) => {
      if (areas.current === 0) return;
      const id = nextId.current++;
      // Keep the three newest, so at most four show.
      setToasts((list) => [...list.slice(-3), { id, message, kind, action }]);
      timers.current.set(
        id,
        setTimeout(() => dismiss(id), TOAST_LIFETIME_MS),
      );
    },
    [dismiss],
  );

  const attachArea = useCallback(() => {
    areas.current += 1;
    return () => {
      areas.current -= 1;
    };
  }, []);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending.values()) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  const value = useMemo(() => ({ toasts, toast, dismiss, attachArea }), [toasts, toast, dismiss, attachArea]);
  return <ToastContext.Provider value={value}>{children}</ToastContext.Provider>;
}

function useToastContext(): ToastContextValue {
  const value = useContext(ToastContext);
  if (!value) throw new Error('useToast must be used within ToastProvider');
  return value;
}

/** The page-wide toast function. */
export function useToast(): ShowToast {
  return useToastContext().toast;
}

/** For the toast area only. */
export function useToastList() {
  const { toasts, dismiss, attachArea } = useToastContext();
  return { toasts, dismiss, attachArea };
}
