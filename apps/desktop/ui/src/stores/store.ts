import { useSyncExternalStore } from 'react';

/**
 * State kept outside React. A store's actions and late answers read it as it is now, so nothing
 * needs a ref beside it; views read it through `useStoreState`.
 */
export interface Store<S extends object> {
  get(): S;
  /** Merges `patch`; when every key already holds its value nothing changes and nobody re-renders. */
  set(patch: Partial<S>): void;
  subscribe(listener: () => void): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<() => void>();
  return {
    get: () => state,
    set(patch) {
      const keys = Object.keys(patch) as (keyof S)[];
      if (keys.every((k) => Object.is(patch[k], state[k]))) return;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener();
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
  };
}

/** The store's state; the caller re-renders whenever it changes. */
export function useStoreState<S extends object>(store: Store<S>): S {
  return useSyncExternalStore(store.subscribe, store.get);
}

/** What `select` picks of the store's state; the caller re-renders only when that changes. */
export function useStoreSelect<S extends object, T>(store: Store<S>, select: (state: S) => T): T {
  return useSyncExternalStore(store.subscribe, () => select(store.get()));
}

/** The store a provider above put in `context`'s place. */
export function provided<T>(value: T | null, hook: string, provider: string): T {
  if (value === null) throw new Error(`${hook} must be used within ${provider}`);
  return value;
}
