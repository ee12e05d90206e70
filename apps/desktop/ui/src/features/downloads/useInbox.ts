import { useCallback, useEffect, useRef, useState } from 'react';
import { call } from '../../bridge/commands';
import type { Inbox } from '../../bridge/records';
import { useEvent } from '../../bridge/useEvent';

/** The inbox, loaded after a scan of the download folder and again on every library change. */
export function useInbox() {
  const [inbox, setInbox] = useState<Inbox | null>(null);
  const latest = useRef(0);
  const mounted = useRef(true);

  // Only the answer of the newest request counts, so a slow old one never overwrites a fresh one.
  const load = useCallback(async () => {
    const mine = ++latest.current;
    let next: Inbox | null;
    try {
      next = await call('downloads_list');
    } catch {
      next = null;
    }
    if (mounted.current && mine === latest.current) setInbox(next);
  }, []);

  useEffect(() => {
    mounted.current = true;
    void call('downloads_scan')
      .catch(() => undefined)
      .then(() => (mounted.current ? load() : undefined));
    return () => {
      mounted.current = false;
    };
  }, [load]);

  useEvent('library://changed', () => void load());
  return { inbox, load };
}
