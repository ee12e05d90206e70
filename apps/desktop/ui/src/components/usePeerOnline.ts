import { useEffect, useState } from 'react';
import { call } from '../bridge/commands';

const PEER_POLL_MS = 20_000;
const NOBODY = new Map<string, boolean>();

/**
 * Who among `names` was seen recently: asked at once and every 20 s while the sorted set of
 * names stays the same. A failed ask keeps the last answer; no names clear it.
 */
export function usePeerOnline(names: readonly string[]): Map<string, boolean> {
  const key = JSON.stringify([...new Set(names)].sort());
  const [online, setOnline] = useState(NOBODY);
  if (key === '[]' && online !== NOBODY) setOnline(NOBODY);

  useEffect(() => {
    const usernames = JSON.parse(key) as string[];
    if (usernames.length === 0) return;
    let live = true;
    const ask = () =>
      call('slsk_peer_statuses', { usernames }).then(
        (list) => live && setOnline(new Map((list ?? []).map((p) => [p.username, p.online]))),
        () => undefined,
      );
    void ask();
    const timer = setInterval(() => void ask(), PEER_POLL_MS);
    return () => {
      live = false;
      clearInterval(timer);
    };
  }, [key]);
  return online;
}
