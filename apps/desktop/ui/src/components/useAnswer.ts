import { useCallback, useEffect, useLayoutEffect, useRef } from 'react';

/** What is asked: the question is asked again whenever this changes (compared as JSON). */
export type AnswerKey = string | number | boolean | readonly (string | number | boolean | null)[];

export interface AnswerOptions {
  /** Takes the failure of the latest call; without it a failure changes nothing. */
  onError?: (error: unknown) => void;
  /** Waits this long (ms) after the key changes before asking; another change starts the wait again. */
  delay?: number;
  /** Asks again this often (ms) while the key stays; a tick while the last call is unanswered is skipped. */
  every?: number;
}

/**
 * Asks on mount and whenever `key` changes, and hands the answer to `onAnswer`. Only the latest
 * call's answer lands: a newer call, a key change, `drop()` or the component going away makes an
 * older one land nowhere, and aborts the signal it was asked with. A null key asks nothing.
 * The latest `ask` and handlers are the ones used, so callers need not memoise them.
 */
export function useAnswer<T>(key: AnswerKey | null, ask: (signal: AbortSignal) => Promise<T>, onAnswer: (answer: T) => void, options: AnswerOptions = {}): () => void {
  const { onError, delay, every } = options;
  const latest = useRef({ ask, onAnswer, onError });
  useLayoutEffect(() => {
    latest.current = { ask, onAnswer, onError };
  });
  // The call whose answer may still land.
  const out = useRef<AbortController | null>(null);
  const drop = useCallback(() => {
    out.current?.abort();
    out.current = null;
  }, []);

  const question = key === null ? null : JSON.stringify(key);
  useEffect(() => {
    if (question === null) return;
    const send = () => {
      if (out.current) return;
      const call = new AbortController();
      out.current = call;
      let answer: Promise<T>;
      try {
        answer = latest.current.ask(call.signal);
      } catch (error) {
        answer = Promise.reject(error);
      }
      const land = (take: () => void) => {
        if (call.signal.aborted) return;
        out.current = null;
        take();
      };
      answer.then(
        (value) => land(() => latest.current.onAnswer(value)),
        (error: unknown) => land(() => latest.current.onError?.(error)),
      );
    };
    let poll: ReturnType<typeof setInterval> | undefined;
    const begin = () => {
      send();
      if (every !== undefined) poll = setInterval(send, every);
    };
    const wait = delay === undefined ? undefined : setTimeout(begin, delay);
    if (wait === undefined) begin();
    return () => {
      clearTimeout(wait);
      clearInterval(poll);
      drop();
    };
  }, [question, delay, every, drop]);

  return drop;
}
