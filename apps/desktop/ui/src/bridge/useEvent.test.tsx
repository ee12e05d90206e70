import { act, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeBridge } from './fake';
import type { EventName } from './records.gen';
import { useEvent } from './useEvent';

function Probe({ event, onPayload }: { event: EventName; onPayload: (p: unknown) => void }) {
  useEvent(event, onPayload);
  return null;
}

// Lets every pending subscription promise settle.
const settle = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));

describe('useEvent', () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = installFakeBridge();
  });
  afterEach(() => bridge.uninstall());

  it('subscribes while mounted and unsubscribes on unmount', async () => {
    const handler = vi.fn();
    const view = render(<Probe event="scan://done" onPayload={handler} />);
    await settle();
    expect(bridge.listenerCount('scan://done')).toBe(1);

    bridge.emit('scan://done', { added: 4 });
    expect(handler).toHaveBeenCalledExactlyOnceWith({ added: 4 });

    view.unmount();
    expect(bridge.listenerCount('scan://done')).toBe(0);
    bridge.emit('scan://done', { added: 5 });
    expect(handler).toHaveBeenCalledTimes(1);
  });

  it('ends a subscription confirmed only after unmount', async () => {
    bridge.holdListens();
    const handler = vi.fn();
    const view = render(<Probe event="chat://rooms" onPayload={handler} />);
    view.unmount();

    bridge.releaseListens();
    await settle();
    expect(bridge.listenerCount('chat://rooms')).toBe(0);
    bridge.emit('chat://rooms');
    expect(handler).not.toHaveBeenCalled();
  });

  it('keeps exactly one subscription through the double mount of strict mode', async () => {
    bridge.holdListens();
    render(
      <StrictMode>
        <Probe event="transfer://update" onPayload={() => {}} />
      </StrictMode>,
    );
    bridge.releaseListens();
    await settle();
    expect(bridge.listenerCount('transfer://update')).toBe(1);
  });

  it('calls the latest handler without subscribing again', async () => {
    const first = vi.fn();
    const second = vi.fn();
    const view = render(<Probe event="player://event" onPayload={first} />);
    await settle();
    view.rerender(<Probe event="player://event" onPayload={second} />);

    bridge.emit('player://event', { kind: 'queue_ended' });
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledExactlyOnceWith({ kind: 'queue_ended' });
    expect(bridge.listenerCount('player://event')).toBe(1);
  });

  it('moves the subscription when the event name changes', async () => {
    const handler = vi.fn();
    const view = render(<Probe event="scan://progress" onPayload={handler} />);
    await settle();
    view.rerender(<Probe event="scan://done" onPayload={handler} />);
    await settle();

    expect(bridge.listenerCount('scan://progress')).toBe(0);
    expect(bridge.listenerCount('scan://done')).toBe(1);
  });
});

describe('useEvent without the native shim', () => {
  it('renders and unmounts without throwing', async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => {});
    const view = render(<Probe event="scan://done" onPayload={() => {}} />);
    await settle();
    view.unmount();
    expect(warn).toHaveBeenCalledWith(expect.stringContaining('native bridge unavailable'));
    warn.mockRestore();
  });
});
