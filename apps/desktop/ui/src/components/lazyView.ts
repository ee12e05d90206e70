import { createElement, lazy, type ComponentType } from 'react';

// Every lazy view's loader, for loadViews.
const loaders: (() => Promise<unknown>)[] = [];

/**
 * A view whose code is loaded the first time it is shown, or by loadViews: the page's script at
 * start holds only what the first view needs, and parsing the rest would hold back the
 * library's showing. Once loaded it renders at once, without suspending.
 */
export function lazyView<Props extends object>(load: () => Promise<ComponentType<Props>>): ComponentType<Props> {
  let loaded: ComponentType<Props> | null = null;
  let loading: Promise<ComponentType<Props>> | null = null;
  const get = () => (loading ??= load().then((view) => (loaded = view)));
  loaders.push(get);
  const Suspending = lazy(async () => ({ default: await get() }));
  return function LazyView(props: Props) {
    return createElement(loaded ?? Suspending, props);
  };
}

/** Loads every lazy view's code, so that none of them waits on it when first shown. */
export async function loadViews(): Promise<void> {
  await Promise.all(loaders.map((load) => load()));
}
