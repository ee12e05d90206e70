import { useEffect, useLayoutEffect, useRef } from 'react';
import { listen, type Unlisten } from './native';
import type { EventName, Events } from './records.gen';

/**
 * Listens to a native event while the component is mounted. The latest
 * handler is always the one called, so callers need not memoise it. The
 * payload's type is the one the native side's event list gives the event.
 */
export function useEvent<E extends EventName>(event: E, handler: (payload: Events[E]) => void): void {
  const latest = useRef(handler);
  useLayoutEffect(() => {
    latest.current = handler;
  });

  useEffect(() => {
    let active = true;
    let unlisten: Unlisten | undefined;
    listen<Events[E]>(event, (payload) => {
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
