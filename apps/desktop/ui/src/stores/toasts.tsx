import { createContext, useCallback, useContext, useEffect, useState, type ReactNode } from 'react';
import { errorText } from '../bridge/errors';
import { createStore, provided, useStoreState, type Store } from './store';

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

interface ToastModel {
  store: Store<{ toasts: Toast[] }>;
  toast: ShowToast;
  dismiss: (id: number) => void;
  /** The toast area calls this while it is mounted; toasts before that are dropped. */
  attachArea: () => () => void;
  /** Clears the timers; for the provider's unmount. */
  stop: () => void;
}

function createToasts(): ToastModel {
  const store = createStore<{ toasts: Toast[] }>({ toasts: [] });
  const timers = new Map<number, ReturnType<typeof setTimeout>>();
  let nextId = 1;
  let areas = 0;

  const dismiss = (id: number) => {
    clearTimeout(timers.get(id));
    timers.delete(id);
    store.set({ toasts: store.get().toasts.filter((t) => t.id !== id) });
  };

  const toast: ShowToast = (message, kind = 'info', action) => {
    if (areas === 0) return;
    const id = nextId++;
    // Keep the three newest, so at most four show.
    store.set({ toasts: [...store.get().toasts.slice(-3), { id, message, kind, action }] });
    timers.set(
      id,
      setTimeout(() => dismiss(id), TOAST_LIFETIME_MS),
    );
  };

  const attachArea = () => {
    areas += 1;
    return () => {
      areas -= 1;
    };
  };

  const stop = () => {
    for (const timer of timers.values()) clearTimeout(timer);
    timers.clear();
  };

  return { store, toast, dismiss, attachArea, stop };
}

const ToastContext = createContext<ToastModel | null>(null);

export function ToastProvider({ children }: { children: ReactNode }) {
  const [model] = useState(createToasts);
  useEffect(() => model.stop, [model]);
  return <ToastContext.Provider value={model}>{children}</ToastContext.Provider>;
}

const useToastModel = () => provided(useContext(ToastContext), 'useToast', 'ToastProvider');

/** The page-wide toast function. */
export function useToast(): ShowToast {
  return useToastModel().toast;
}

/** Runs work whose answer shows by itself, so only its failure is told: its error is toasted. */
export function useQuiet(): (work: () => Promise<unknown>) => void {
  const toast = useToast();
  return useCallback((work) => void work().catch((e: unknown) => toast(errorText(e), 'error')), [toast]);
}

/** For the toast area only. */
export function useToastList() {
  const { store, dismiss, attachArea } = useToastModel();
  const { toasts } = useStoreState(store);
  return { toasts, dismiss, attachArea };
}
