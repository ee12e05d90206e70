// How long the Soulseek view takes to show 5,000 search results, and to take one transfer
// update while they are listed. At 100 updates a second, one update must stay well below
// 10 ms for the page to keep its frames. Run with `npx vitest bench`.
import { act, cleanup, fireEvent, screen } from '@testing-library/react';
import { bench, describe } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { SearchResult, TransferRow } from '../../bridge/records.gen';
import { answerStartup, flush, renderInStores } from '../../test/fixtures';
import { answerSoulseek, soulseekTree, transfer } from './harness';

const RESULTS = 5000;
const TRANSFERS = 1000;
const CHANGED_PER_UPDATE = 20;

/** 5,000 files from 250 peers, in album folders, with mixed formats and bitrates. */
function bigAnswer(): SearchResult[] {
  const peers: SearchResult[] = [];
  for (let p = 0; p < RESULTS / 20; p++) {
    peers.push({
      username: `peer${p}`,
      upload_speed: 1000 * p,
      has_free_slot: p % 3 !== 0,
      files: Array.from({ length: 20 }, (_, f) => ({
        filename: `Music\\Artist ${p % 40} - Album ${p}\\${String(f + 1).padStart(2, '0')} Artist ${p % 40} - Song ${f}.${f % 2 ? 'flac' : 'mp3'}`,
        size: 3_000_000 + f * 1000,
        bitrate: f % 2 ? 1000 : f % 5 === 0 ? null : 320,
        length: 180 + f,
      })),
    });
  }
  return peers;
}

/** `count` download rows from the first, each a little further on in every round. */
const transfers = (round: number, count = TRANSFERS): TransferRow[] =>
  Array.from({ length: count }, (_, i) =>
    transfer(i + 1, `Music\\Album ${i % 50}\\${i}.flac`, {
      username: `peer${i % 30}`,
      state: i % 4 === 0 ? 'downloading' : i % 4 === 1 ? 'queued' : 'completed',
      size_bytes: 10_000_000,
      bytes_transferred: (round * 10_000 + i) % 10_000_000,
      speed_bps: 100_000,
    }),
  );

let bridge: FakeBridge | null = null;
const navigate = () => undefined;

/** The fake bridge with the big answers, installed once for every bench. */
function prepare(): FakeBridge {
  if (bridge) return bridge;
  bridge = installFakeBridge();
  answerStartup(bridge);
  answerSoulseek(bridge);
  const answer = bigAnswer();
  bridge.answer('slsk_search', () => answer);
  bridge.answer('list_transfers', transfers(0));
  return bridge;
}

async function searchEverything() {
  const field = screen.getByRole('searchbox', { name: 'Search the Soulseek network' });
  fireEvent.change(field, { target: { value: 'artist' } });
  fireEvent.keyDown(field, { key: 'Enter' });
  await flush();
  if (!document.querySelector('.cv-slsk-search .cv-slsk-count')?.textContent?.startsWith('5,000 results')) throw new Error('the results did not show');
}

describe('Soulseek view rendering', () => {
  bench(
    'search answer of 5,000 results to rows on screen',
    async () => {
      renderInStores(soulseekTree(navigate));
      await flush();
      await searchEverything();
      cleanup();
    },
    { iterations: 10, setup: () => void prepare() },
  );

  let round = 0;
  bench(
    `one transfer update (${CHANGED_PER_UPDATE} rows) with 5,000 results listed and the Downloads tab open`,
    () => {
      round += 1;
      const rows = transfers(round, CHANGED_PER_UPDATE);
      act(() => prepare().emit('transfer://update', rows));
    },
    {
      iterations: 300,
      setup: async () => {
        prepare();
        cleanup();
        renderInStores(soulseekTree(navigate));
        await flush();
        await searchEverything();
        fireEvent.click(screen.getByRole('tab', { name: /^Downloads/ }));
        await flush();
      },
      teardown: () => cleanup(),
    },
  );
});
