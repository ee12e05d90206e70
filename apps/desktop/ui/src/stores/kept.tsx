import { createContext, useContext, useState, type ReactNode } from 'react';
import { createStore, type Store } from './store';

const KeptContext = createContext<Map<string, Store<object>> | null>(null);

/** Holds what views keep while they are not shown, for the life of the page. */
export function KeptProvider({ children }: { children: ReactNode }) {
  const [kept] = useState(() => new Map<string, Store<object>>());
  return <KeptContext.Provider value={kept}>{children}</KeptContext.Provider>;
}

/**
 * A view's store that outlives the view: left and come back to, the view finds it as it was. It
 * lasts as long as the provider above, the page; without one, as long as the caller.
 */
export function useKept<S extends object>(key: string, initial: () => S): Store<S> {
  const kept = useContext(KeptContext);
  const [store] = useState(() => {
    const found = kept?.get(key) as Store<S> | undefined;
    if (found) return found;
    const made = createStore(initial());
    kept?.set(key, made as Store<object>);
    return made;
  });
  return store;
}
