import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeBridge } from './fake';
import { BRIDGE_UNAVAILABLE, invoke, listen } from './native';

describe('invoke', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('sends the name and arguments and resolves with the reply', async () => {
    bridge.answer('set_queue_and_play', (args) => ({ echoed: args }));
    bridge.answer('get_app_version', '0.1.52');

    await expect(invoke('set_queue_and_play', { trackIds: [3, 1], startIndex: 1 })).resolves.toStrictEqual({
      echoed: { trackIds: [3, 1], startIndex: 1 },
    });
    await expect(invoke<string>('get_app_version')).resolves.toBe('0.1.52');
    expect(bridge.calls).toStrictEqual([
      { cmd: 'set_queue_and_play', args: { trackIds: [3, 1], startIndex: 1 } },
      { cmd: 'get_app_version', args: {} },
    ]);
  });

  it.each([
    ['a text', 'Soulseek is not running — connect in Settings first'],
    ['an empty text', ''],
    ['a non-text value', { code: 7 }],
  ])('passes %s rejection through unchanged', async (_label, error) => {
    bridge.fail('slsk_setup', error);
    await expect(invoke('slsk_setup')).rejects.toBe(error);
  });

  it('rejects an unknown command with the native not-found text', async () => {
    await expect(invoke('no_such_command')).rejects.toBe('Command no_such_command not found');
  });
});

describe('listen', () => {
  it('delivers payloads until unlistened', async () => {
    const bridge = installFakeBridge();
    const seen: unknown[] = [];
    const off = await listen<{ kind: string }>('player://event', (p) => seen.push(p.kind));
    bridge.emit('player://event', { kind: 'state_changed' });
    off();
    bridge.emit('player://event', { kind: 'queue_ended' });

    expect(seen).toStrictEqual(['state_changed']);
    expect(bridge.listenerCount('player://event')).toBe(0);
    bridge.uninstall();
  });
});

describe('without the native shim', () => {
  it('rejects invoke and listen with a clear text', async () => {
    expect(window.__CORVANE__).toBeUndefined();
    await expect(invoke('get_app_version')).rejects.toBe(BRIDGE_UNAVAILABLE);
    await expect(listen('scan://done', () => {})).rejects.toBe(BRIDGE_UNAVAILABLE);
  });
});
