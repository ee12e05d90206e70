import { act, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from '../bridge/fake';
import { answerStartup, config, flush, item, playerState, renderHookIn, toastTexts } from '../test/fixtures';
import { PlayerProvider, usePlayer, usePlayerPosition, usePlayerSelect } from './player';
import { ToastProvider } from './toasts';

describe('player store', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
    answerStartup(bridge, config({ playback: { ...config().playback, volume: 0.5 } }));
    bridge.answer('player_set_volume', null);
  });
  afterEach(() => bridge.uninstall());

  const start = async () => {
    const hook = renderHookIn(() => ({ ...usePlayer(), ...usePlayerPosition() }), (c) => <PlayerProvider>{c}</PlayerProvider>);
    await flush();
    return hook.result;
  };

  it('hydrates the snapshot and sends the stored volume to the player once', async () => {
    bridge.answer('get_player_state', playerState([1, 2], 1, { state: 'playing', position_secs: 12 }));
    const p = await start();
    expect(p.current.state).toBe('playing');
    expect(p.current.currentTrack?.id).toBe(2);
    expect(p.current.position).toBe(12);
    expect(p.current.volume).toBe(0.5);
    expect(bridge.argsOf('player_set_volume')).toEqual([{ volume: 0.5 }]);
  });

  it('reports a failed hydrate and keeps the defaults', async () => {
    bridge.fail('get_player_state', 'player is gone');
    const p = await start();
    expect(toastTexts()).toEqual(['Failed to read player state: player is gone']);
    expect(p.current).toMatchObject({ snapshot: null, state: 'stopped', duration: 0, queue: [], currentTrack: null, repeat: 'off', shuffle: false });
  });

  it('patches the snapshot from player events', async () => {
    bridge.answer('get_player_state', playerState([1, 2, 3], 0, { state: 'playing' }));
    const p = await start();
    act(() => bridge.emit('player://event', { kind: 'track_changed', index: 2, track: { ...item(3), title: 'New title' } }));
    expect(p.current.currentTrack?.title).toBe('New title');
    act(() => bridge.emit('player://event', { kind: 'position', secs: 42, duration_secs: 180 }));
    expect([p.current.position, p.current.duration]).toEqual([42, 180]);
    act(() => bridge.emit('player://event', { kind: 'state_changed', state: 'paused' }));
    expect(p.current.state).toBe('paused');
    act(() => bridge.emit('player://event', { kind: 'queue_ended' }));
    expect(p.current).toMatchObject({ state: 'stopped', currentTrack: null, position: 0 });
  });

  it('reads the whole snapshot again when a track starts that the shown queue does not hold there', async () => {
    bridge.answer('get_player_state', playerState([], null));
    const p = await start();
    const reads = () => bridge.argsOf('get_player_state').length;
    const before = reads();
    // A queue replaced natively (a party) shows up only as a track change.
    bridge.answer('get_player_state', playerState([7, 8], 0, { state: 'playing' }));
    act(() => bridge.emit('player://event', { kind: 'track_changed', index: 0, track: item(7) }));
    await flush();
    expect(reads()).toBe(before + 1);
    expect(p.current.currentTrack?.id).toBe(7);
    expect(p.current.queue.map((q) => q.id)).toEqual([7, 8]);
    // The entry already shown there is patched in place, without a read.
    act(() => bridge.emit('player://event', { kind: 'track_changed', index: 1, track: { ...item(8), title: 'Renamed' } }));
    await flush();
    expect(reads()).toBe(before + 1);
    expect(p.current.queue[1].title).toBe('Renamed');
  });

  it('says which entry it skipped when its file could not be opened', async () => {
    bridge.answer('get_player_state', playerState([1, 2, 3], 0, { state: 'playing' }));
    const p = await start();
    const failed = (index: number, path: string) => ({ kind: 'open_failed', index, path, error: `failed to open '${path}'` });
    act(() => bridge.emit('player://event', failed(1, '/music/2.flac')));
    // An entry the shown queue does not hold is named by its file.
    act(() => bridge.emit('player://event', failed(7, '/music/Gone/07 Last.flac')));
    expect(toastTexts()).toEqual([
      'Skipped “T2” — its file could not be opened: /music/2.flac',
      'Skipped “07 Last.flac” — its file could not be opened: /music/Gone/07 Last.flac',
    ]);
    expect(p.current.currentTrack?.id).toBe(1);
  });

  it('ignores events while there is no snapshot', async () => {
    bridge.fail('get_player_state', 'x');
    const p = await start();
    act(() => bridge.emit('player://event', { kind: 'position', secs: 42, duration_secs: 180 }));
    expect(p.current.snapshot).toBeNull();
    expect(p.current.position).toBe(0);
  });

  it('playNextMany sends the ids last first so they play in order', async () => {
    let queue = [0];
    bridge.answer('get_player_state', playerState(queue, 0));
    bridge.answer('player_play_next', ({ trackId }) => {
      queue = [queue[0], trackId as number, ...queue.slice(1)];
      return playerState(queue, 0);
    });
    const p = await start();
    await act(() => p.current.playNextMany([10, 11, 12]));
    expect(bridge.argsOf('player_play_next')).toEqual([{ trackId: 12 }, { trackId: 11 }, { trackId: 10 }]);
    expect(p.current.queue.map((q) => q.id)).toEqual([0, 10, 11, 12]);
  });

  it.each([
    { name: 'playQueue without a start index', run: (s: ReturnType<typeof usePlayer>) => s.playQueue([4, 5]), cmd: 'set_queue_and_play', args: [{ trackIds: [4, 5] }] },
    { name: 'playQueue with one', run: (s: ReturnType<typeof usePlayer>) => s.playQueue([4, 5], 1), cmd: 'set_queue_and_play', args: [{ trackIds: [4, 5], startIndex: 1 }] },
    { name: 'playAtQueueIndex plays the entry where it stands', run: (s: ReturnType<typeof usePlayer>) => s.playAtQueueIndex(2), cmd: 'player_play_index', args: [{ index: 2 }] },
    { name: 'addToQueueMany keeps the order', run: (s: ReturnType<typeof usePlayer>) => s.addToQueueMany([1, 2]), cmd: 'player_add_to_queue', args: [{ trackId: 1 }, { trackId: 2 }] },
    { name: 'queueMove', run: (s: ReturnType<typeof usePlayer>) => s.queueMove(0, 2), cmd: 'player_queue_move', args: [{ from: 0, to: 2 }] },
    { name: 'setRepeat', run: (s: ReturnType<typeof usePlayer>) => s.setRepeat('one'), cmd: 'player_set_repeat', args: [{ mode: 'one' }] },
  ])('$name', async ({ run, cmd, args }) => {
    bridge.answer('get_player_state', playerState([7, 8, 9], 0));
    bridge.answer(cmd, playerState([7, 8, 9], 0));
    const p = await start();
    await act(() => run(p.current));
    expect(bridge.argsOf(cmd)).toEqual(args);
  });

  it('a failing action shows its text and keeps the snapshot', async () => {
    bridge.answer('get_player_state', playerState([1], 0, { state: 'paused' }));
    bridge.fail('player_toggle', 'queue is empty');
    const p = await start();
    const before = p.current.snapshot;
    await act(() => p.current.toggle());
    expect(toastTexts()).toEqual(['queue is empty']);
    expect(p.current.snapshot).toBe(before);
  });

  it('seek does not replace the snapshot', async () => {
    bridge.answer('get_player_state', playerState([1], 0));
    bridge.answer('player_seek', null);
    const p = await start();
    const before = p.current.snapshot;
    await act(() => p.current.seek(30));
    expect(bridge.argsOf('player_seek')).toEqual([{ secs: 30 }]);
    expect(p.current.snapshot).toBe(before);
  });

  it.each([
    { name: 'mute then unmute restores the volume', steps: ['mute', 'unmute'], want: [0, 0.5] },
    { name: 'dragged to 0 then unmuted, never muted before: 0.8', steps: ['zero', 'unmute'], want: [0, 0.8] },
    { name: 'dragged to 0 after a mute at 0.3: 0.3', steps: ['v0.3', 'mute', 'unmute', 'zero', 'unmute'], want: [0.3, 0, 0.3, 0, 0.3] },
  ])('$name', async ({ steps, want }) => {
    const p = await start();
    for (const step of steps) {
      await act(() => {
        if (step === 'zero') return p.current.setVolume(0);
        if (step.startsWith('v')) return p.current.setVolume(Number(step.slice(1)));
        return p.current.toggleMute();
      });
    }
    expect(bridge.argsOf('player_set_volume').map((a) => a.volume)).toEqual([0.5, ...want]);
    expect(p.current.muted).toBe(p.current.volume === 0);
  });

  it('setVolume clamps to 0..1', async () => {
    const p = await start();
    await act(() => p.current.setVolume(1.7));
    await act(() => p.current.setVolume(-1));
    expect(bridge.argsOf('player_set_volume')).toEqual([{ volume: 0.5 }, { volume: 1 }, { volume: 0 }]);
    expect(p.current.muted).toBe(true);
  });

  describe('position updates', () => {
    // Each probe counts its renders; the slow one reads everything but the position.
    const renders = { slow: 0, position: 0, track: 0 };
    function SlowProbe() {
      const player = usePlayer();
      renders.slow += 1;
      return <span data-testid="slow">{player.currentTrack?.title ?? ''}</span>;
    }
    function TrackProbe() {
      const track = usePlayerSelect((p) => p.currentTrack);
      renders.track += 1;
      return <span data-testid="track">{track?.title ?? ''}</span>;
    }
    function PositionProbe() {
      const { position, duration } = usePlayerPosition();
      renders.position += 1;
      return <span data-testid="position">{`${position}/${duration}`}</span>;
    }
    const mount = async () => {
      render(
        <ToastProvider>
          <PlayerProvider>
            <SlowProbe />
            <TrackProbe />
            <PositionProbe />
          </PlayerProvider>
        </ToastProvider>,
      );
      await flush();
    };
    beforeEach(() => {
      renders.slow = 0;
      renders.position = 0;
      renders.track = 0;
      bridge.answer('get_player_state', playerState([1, 2], 0, { state: 'playing', duration_secs: 180 }));
    });

    it('re-render only the readers of the position', async () => {
      await mount();
      const slowBefore = renders.slow;
      const positionBefore = renders.position;
      for (const secs of [1, 2, 3]) act(() => bridge.emit('player://event', { kind: 'position', secs, duration_secs: 180 }));
      expect(screen.getByTestId('position').textContent).toBe('3/180');
      expect(renders.position).toBe(positionBefore + 3);
      expect(renders.slow).toBe(slowBefore);
    });

    it('a new length or a track change still reaches the slow readers', async () => {
      await mount();
      const before = renders.slow;
      act(() => bridge.emit('player://event', { kind: 'position', secs: 1, duration_secs: 240 }));
      expect(screen.getByTestId('position').textContent).toBe('1/240');
      expect(renders.slow).toBe(before + 1);
      act(() => bridge.emit('player://event', { kind: 'track_changed', index: 1, track: { ...item(2), title: 'Second' } }));
      expect(screen.getByTestId('slow').textContent).toBe('Second');
    });

    it('leave a reader of the track alone, whatever else they carry', async () => {
      await mount();
      const before = renders.track;
      for (const [secs, length] of [[1, 180], [2, 240], [3, 240]]) act(() => bridge.emit('player://event', { kind: 'position', secs, duration_secs: length }));
      act(() => bridge.emit('player://event', { kind: 'state_changed', state: 'paused' }));
      expect(screen.getByTestId('position').textContent).toBe('3/240');
      expect(renders.track).toBe(before);
      act(() => bridge.emit('player://event', { kind: 'track_changed', index: 1, track: { ...item(2), title: 'Second' } }));
      expect(screen.getByTestId('track').textContent).toBe('Second');
      expect(renders.track).toBe(before + 1);
    });
  });
});
