// Follows the engine's transport snapshots that the desktop hands to every window.
import { listen } from '/native/core.js';

let latestSnapshot: unknown = null;

/** The last snapshot received, or null before the first. */
export function latestTransportSnapshot(): unknown {
  return latestSnapshot;
}

/** Registers the listener; resolves with the function that stops following. */
export async function startTransportTelemetryFollower(): Promise<() => void> {
  const stop = await listen('transport://snapshot', (e) => {
    latestSnapshot = e.payload;
  });
  return () => {
    void stop();
  };
}
