// One controller per panel that can float: it reads the panel's state for the mirror,
// applies a mirrored state and receives the actions a floating window sends back.
import type { RemoteActionDispatcher } from '../storeOptions';

export const floatingPanelKeys = [
  'playerPanel',
  'trackListPanel',
  'mixerPanel',
  'libraryPanel',
  'fretboardPanel',
  'pianoRollPanel',
  'drumPanel',
] as const;

export type FloatingPanelKey = (typeof floatingPanelKeys)[number];

export interface FloatingPanelController {
  handleAction(action: string, payload: Record<string, unknown>): void;
  getSnapshot(): unknown;
  applySnapshot(snapshot: unknown): void;
  setRemoteDispatcher(dispatcher: RemoteActionDispatcher | null): void;
}

interface SnapshotStore {
  getSnapshot?: () => unknown;
  applySnapshot?: (snapshot: never) => void;
  setRemoteActionDispatcher?: (dispatcher: RemoteActionDispatcher | null) => void;
}

/** A controller over the stores that make up one panel. */
export function storeController(stores: SnapshotStore[], onAction: (action: string, payload: Record<string, unknown>) => void = () => {}): FloatingPanelController {
  return {
    handleAction: onAction,
    getSnapshot: () => stores.map((s) => s.getSnapshot?.() ?? null),
    applySnapshot: (snapshot) => {
      if (!Array.isArray(snapshot)) return;
      stores.forEach((s, i) => {
        if (snapshot[i] !== null && snapshot[i] !== undefined) s.applySnapshot?.(snapshot[i] as never);
      });
    },
    setRemoteDispatcher: (dispatcher) => stores.forEach((s) => s.setRemoteActionDispatcher?.(dispatcher)),
  };
}
