import { useState } from 'react';
import { call } from '../bridge/commands';
import { useAnswer } from './useAnswer';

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

  useAnswer(key === '[]' ? null : key, () => call('slsk_peer_statuses', { usernames: JSON.parse(key) as string[] }), (list) => setOnline(new Map(list.map((p) => [p.username, p.online]))), {
    every: PEER_POLL_MS,
  });
  return online;
}
