import { useEffect, type DependencyList } from 'react';
import type * as alphaTab from '@coderline/alphatab';
import { useLatestRef } from '../components/useLatestRef';

type Api = alphaTab.AlphaTabApi;
export type AlphaTabEventName =
  | 'resize'
  | 'renderStarted'
  | 'renderFinished'
  | 'postRenderFinished'
  | 'playerStateChanged'
  | 'playerPositionChanged'
  | 'playerFinished'
  | 'playerReady'
  | 'scoreLoaded'
  | 'midiLoad'
  | 'error';
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Handler = (arg: any) => void;

interface Emitter<H> {
  on(handler: H): unknown;
  off(handler: H): void;
}

// Subscribes while the view is mounted and the instance exists. The latest handler is called, so a
// handler reads the state of the render it was last given.
export function useAlphaTabEvent(
  api: Api | null | undefined,
  name: AlphaTabEventName,
  handler: Handler,
  dependencies: DependencyList = [],
): void {
  const latest = useLatestRef(handler);
  useEffect(() => {
    if (!api) return undefined;
    const emitter = api[name] as unknown as Emitter<(...args: unknown[]) => void>;
    const forward = (...args: unknown[]) => (latest.current as (...a: unknown[]) => void)(...args);
    emitter.on(forward);
    return () => emitter.off(forward);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [api, name, ...dependencies]);
}
