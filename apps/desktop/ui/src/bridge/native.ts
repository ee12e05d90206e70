// Typed access to the object the native shell injects at document start.

export type CommandArgs = Record<string, unknown>;
export type Unlisten = () => void;

export interface NativeShim {
  /** Resolves with the command's JSON result; rejects with its error text. */
  invoke(cmd: string, args: CommandArgs): Promise<unknown>;
  /** Resolves with the unlisten function once the subscription is registered. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __CORVANE__?: NativeShim;
  }
}

export const BRIDGE_UNAVAILABLE = 'native bridge unavailable';

// Looked up at each call so a shim installed later (tests, late injection) is found.
function shim(): NativeShim | undefined {
  return typeof window === 'undefined' ? undefined : window.__CORVANE__;
}

/** Calls a native command. Rejections carry the native error value unchanged. */
export async function invoke<T = unknown>(cmd: string, args: CommandArgs = {}): Promise<T> {
  const native = shim();
  if (!native) throw BRIDGE_UNAVAILABLE;
  return (await native.invoke(cmd, args)) as T;
}

/** Subscribes to a native event; resolves with the function that ends the subscription. */
export async function listen<T = unknown>(
  event: string,
  handler: (payload: T) => void,
): Promise<Unlisten> {
  const native = shim();
  if (!native) throw BRIDGE_UNAVAILABLE;
  return native.listen(event, (payload) => handler(payload as T));
}
