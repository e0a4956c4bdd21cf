// Types of the page side of the desktop bridge (core.js).
export interface BridgeEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
  /** The label of the window that sent the event; empty for the desktop's own events. */
  source: string;
}
export type UnlistenFn = () => Promise<void> | void;
export function isDesktop(): boolean;
export function invoke<T = unknown>(command: string, args?: unknown): Promise<T>;
export function currentWindowLabel(): string | undefined;
export function listen<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<UnlistenFn>;
export function once<T = unknown>(event: string, handler: (e: BridgeEvent<T>) => void): Promise<UnlistenFn>;
export function emit(event: string, payload?: unknown): Promise<unknown>;
export function emitTo(target: string, event: string, payload?: unknown): Promise<unknown>;
