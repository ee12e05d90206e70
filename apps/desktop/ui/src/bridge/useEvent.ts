import { useEffect, useLayoutEffect, useRef } from 'react';
import { listen, type Unlisten } from './native';

/**
 * Listens to a native event while the component is mounted. The latest
 * handler is always the one called, so callers need not memoise it.
 */
export function useEvent<T = unknown>(event: string, handler: (payload: T) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    let active = true;
    let unlisten: Unlisten | undefined;
    listen<T>(event, (payload) => {
      if (active) latest.current(payload);
    }).then(
      (off) => {
        // The subscription may be confirmed only after unmount: end it at once.
        if (active) unlisten = off;
        else off();
      },
      (error: unknown) => {
        console.warn(`listening to ${event} failed: ${String(error)}`);
      },
    );
    return () => {
      active = false;
      unlisten?.();
    };
  }, [event]);
}
