import { act, fireEvent, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../../bridge/fake';
import type { QueueItem } from '../../bridge/records';
import { PlayerProvider } from '../../stores/player';
import { answerStartup, flush, item, playerState, renderHookIn } from '../../test/fixtures';
import { PlayerBar } from './PlayerBar';

const song: QueueItem = { ...item(7), title: 'Night Songs', artist: 'Low Tide' };

describe('player bar', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('opens the lyrics panel on the current entry and closes it again', async () => {
    answerStartup(bridge);
    bridge.answer('get_player_state', { ...playerState([], 0), queue: [song] });
    bridge.answer('lyrics_get', 'words');
    renderHookIn(
      () => null,
      (c) => (
        <PlayerProvider>
          {c}
          <PlayerBar navigate={() => {}} onOpenQueue={() => {}} />
        </PlayerProvider>
      ),
    );
    await flush();
    expect(document.querySelector('.cv-lyrics')).toBeNull();
    await act(async () => fireEvent.click(screen.getByLabelText('Show lyrics')));
    await flush();
    expect(bridge.argsOf('lyrics_get')).toEqual([{ trackId: 7 }]);
    expect(document.querySelector('.cv-lyrics-text')?.textContent).toBe('words');
    fireEvent.click(screen.getByLabelText('Close lyrics'));
    expect(document.querySelector('.cv-lyrics')).toBeNull();
  });
});
