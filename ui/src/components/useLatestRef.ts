import { useLayoutEffect, useRef } from 'react';

// The value of the last committed render, for callbacks that outlive it (a subscription made once
// that must call the caller's newest handler). Written as the render commits, before any effect or
// event of that render runs, so a render React abandons never leaks its values.
export function useLatestRef<T>(value: T): { readonly current: T } {
  const ref = useRef(value);
  useLayoutEffect(() => {
    ref.current = value;
  });
  return ref;
}
