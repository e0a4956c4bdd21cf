// What one panel offers floating windows: actions the main window carries out, the snapshot of
// what the panel shows, the way a floating window writes a snapshot into its own stores, and the
// dispatcher that sends a floating window's actions to the main window.
import type { RemoteActionDispatcher } from '../storeOptions';
import type { ActionPayload } from './actionPayload';

export interface FloatingPanelController {
  /** Unknown actions and payloads of the wrong type change nothing; "requestState" never does. */
  handleAction(action: string, payload: ActionPayload): void;
  getSnapshot(): unknown;
  applySnapshot(snapshot: unknown): void;
  setRemoteDispatcher(dispatcher: RemoteActionDispatcher | null): void;
  /** Actions after which the reply snapshot goes out a second time, 160 ms later. */
  delayedSnapshotActions?: ReadonlySet<string>;
}
