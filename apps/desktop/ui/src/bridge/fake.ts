// An in-page stand-in for the native shim, for tests.
import type { CommandArgs, NativeShim, Unlisten } from './native';

export interface FakeCall {
  cmd: string;
  args: CommandArgs;
}

type Handler = (payload: unknown) => void;

export interface FakeBridge {
  /** Every invoke, in call order. */
  readonly calls: FakeCall[];
  /** The arguments of each call of one command, in call order. */
  argsOf(cmd: string): CommandArgs[];
  /** A reply computed from the arguments; a throw or rejection becomes the command's error. */
  answer(cmd: string, reply: (args: CommandArgs) => unknown): void;
  /** A fixed JSON reply. */
  answer(cmd: string, reply: unknown): void;
  fail(cmd: string, error: unknown): void;
  /** Delivers an event to every registered handler, at once. */
  emit(event: string, payload?: unknown): void;
  listenerCount(event: string): number;
  /** Holds new subscriptions unconfirmed until releaseListens(). */
  holdListens(): void;
  releaseListens(): void;
  uninstall(): void;
}

export function installFakeBridge(): FakeBridge {
  const previous = window.__CORVANE__;
  const calls: FakeCall[] = [];
  const replies = new Map<string, (args: CommandArgs) => unknown>();
  const handlers = new Map<string, Set<Handler>>();
  let holding = false;
  let held: (() => void)[] = [];

  const register = (event: string, handler: Handler): Unlisten => {
    // Wrapped so the same function listening twice counts as two subscriptions.
    const entry: Handler = (payload) => handler(payload);
    let set = handlers.get(event);
    if (!set) handlers.set(event, (set = new Set()));
    set.add(entry);
    return () => {
      handlers.get(event)?.delete(entry);
    };
  };

  const shim: NativeShim = {
    async invoke(cmd, args) {
      calls.push({ cmd, args });
      const reply = replies.get(cmd);
      // The native shell's own text for a name it does not know.
      if (!reply) throw `Command ${cmd} not found`;
      return reply(args);
    },
    listen(event, handler) {
      return new Promise<Unlisten>((resolve) => {
        const confirm = () => resolve(register(event, handler));
        if (holding) held.push(confirm);
        else confirm();
      });
    },
  };
  window.__CORVANE__ = shim;

  return {
    calls,
    argsOf: (cmd) => calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    answer(cmd: string, reply: unknown) {
      replies.set(cmd, typeof reply === 'function' ? (reply as (args: CommandArgs) => unknown) : () => reply);
    },
    fail(cmd, error) {
      replies.set(cmd, () => Promise.reject(error));
    },
    emit(event, payload = null) {
      for (const handler of [...(handlers.get(event) ?? [])]) handler(payload);
    },
    listenerCount: (event) => handlers.get(event)?.size ?? 0,
    holdListens() {
      holding = true;
    },
    releaseListens() {
      holding = false;
      const pending = held;
      held = [];
      for (const confirm of pending) confirm();
    },
    uninstall() {
      if (previous) window.__CORVANE__ = previous;
      else delete window.__CORVANE__;
    },
  };
}
