import { useLayoutEffect, useRef, type RefObject } from 'react';

/**
 * A ref to the latest value of a render, for handlers and late answers that
 * outlive the render they were made in. Set after the render commits.
 */
export function useLatest<T>(value: T): RefObject<T> {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
