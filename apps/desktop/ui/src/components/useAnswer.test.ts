import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { useAnswer, type AnswerKey, type AnswerOptions } from './useAnswer';

/** Every call asked, each answered or failed by hand. */
function asker() {
  const calls: { key: AnswerKey | null; signal: AbortSignal; answer: (v: string) => void; fail: (e: unknown) => void }[] = [];
  return {
    calls,
    ask: (key: AnswerKey | null) => (signal: AbortSignal) =>
      new Promise<string>((answer, fail) => {
        calls.push({ key, signal, answer, fail });
      }),
  };
}

function mount(key: AnswerKey | null, options: AnswerOptions = {}) {
  const { calls, ask } = asker();
  const landed: string[] = [];
  const failed: unknown[] = [];
  const hook = renderHook(({ k }) => useAnswer(k, ask(k), (v) => landed.push(v), { onError: (e) => failed.push(e), ...options }), { initialProps: { k: key } });
  return { calls, landed, failed, hook };
}

describe('useAnswer', () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    { what: 'a newer key', act: (h: ReturnType<typeof mount>['hook']) => h.rerender({ k: 'b' }), newer: true },
    { what: 'drop()', act: (h: ReturnType<typeof mount>['hook']) => h.result.current(), newer: false },
    { what: 'an unmount', act: (h: ReturnType<typeof mount>['hook']) => h.unmount(), newer: false },
  ])('after $what an older answer lands nowhere and its signal is aborted', async ({ act: happen, newer }) => {
    const { calls, landed, hook } = mount('a');
    happen(hook);
    expect(calls[0].signal.aborted).toBe(true);
    await act(async () => calls[0].answer('old'));
    expect(landed).toEqual([]);
    expect(calls).toHaveLength(newer ? 2 : 1);
    if (newer) {
      await act(async () => calls[1].answer('new'));
      expect(landed).toEqual(['new']);
    }
  });

  it('gives the latest failure to onError and drops a stale one', async () => {
    const { calls, failed, hook } = mount('a');
    hook.rerender({ k: 'b' });
    await act(async () => {
      calls[0].fail('stale');
      calls[1].fail('latest');
    });
    expect(failed).toEqual(['latest']);
  });

  it('asks nothing for a null key, and asks again only when the key changes', () => {
    const { calls, hook } = mount(null);
    expect(calls).toHaveLength(0);
    hook.rerender({ k: ['x', 1] });
    hook.rerender({ k: ['x', 1] });
    hook.rerender({ k: ['x', 2] });
    expect(calls.map((c) => c.key)).toEqual([['x', 1], ['x', 2]]);
  });

  it('waits the delay after the last key change before asking', () => {
    vi.useFakeTimers();
    const { calls, hook } = mount('a', { delay: 150 });
    act(() => vi.advanceTimersByTime(149));
    hook.rerender({ k: 'ab' });
    act(() => vi.advanceTimersByTime(149));
    expect(calls).toHaveLength(0);
    act(() => vi.advanceTimersByTime(1));
    expect(calls.map((c) => c.key)).toEqual(['ab']);
  });

  it('polls while the key stays, skipping ticks while the last call is unanswered', async () => {
    vi.useFakeTimers();
    const { calls, landed, hook } = mount('a', { every: 1000 });
    act(() => vi.advanceTimersByTime(2000));
    expect(calls).toHaveLength(1);
    await act(async () => calls[0].answer('first'));
    act(() => vi.advanceTimersByTime(1000));
    expect(calls).toHaveLength(2);
    await act(async () => calls[1].answer('second'));
    expect(landed).toEqual(['first', 'second']);
    hook.unmount();
    act(() => vi.advanceTimersByTime(5000));
    expect(calls).toHaveLength(2);
  });
});
