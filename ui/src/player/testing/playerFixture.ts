// A player store attached to a scripted API over a real score, with a recorded desktop
// bridge answering the commands the player sends and a real undo recorder.
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { UndoRedoStore } from '../../app/undo/UndoRedoStore';
import { UndoRedoRecorder } from '../../app/undo/UndoRedoRecorder';
import type { UndoRoot } from '../../app/undo/undoRoot';
import { PlayerBarStore, type PlayerBarCollaborators } from '../PlayerBarStore';
import { ScriptedPlayerApi } from './ScriptedPlayerApi';
import { texScore } from './scores';

export const bridge = new RecordedBridge();
for (const command of ['transport_stop', 'transport_pause', 'transport_play', 'set_master_gain', 'metronome_configure', 'transport_set_loop_range']) {
  bridge.ok(command, {});
}
bridge.install();

export const quarterBars = (count: number) => Array(count).fill(':4 c4 c4 c4 c4').join(' | ');

/** A store with the window's undo history and the collaborators given, not yet attached. */
export function detachedPlayer(collaborators: PlayerBarCollaborators = {}) {
  const undo = new UndoRedoStore();
  // The player's entries carry no score while no tab is open.
  const root = { projectTabs: { activeTabId: null, tabs: [] }, editor: { api: null }, playerBar: null as PlayerBarStore | null };
  const store = new PlayerBarStore({ undoRecorder: new UndoRedoRecorder(undo, () => root as unknown as UndoRoot), ...collaborators });
  root.playerBar = store;
  return { store, undo };
}

export function attachedPlayer(tex = '\\tempo 120 . ' + quarterBars(6), collaborators: PlayerBarCollaborators = {}) {
  const api = new ScriptedPlayerApi(texScore(tex));
  const { store, undo } = detachedPlayer(collaborators);
  store.attachApi(api);
  return { api, store, undo };
}

/** Lets the awaited steps of a start run to their end. */
export async function settle(): Promise<void> {
  for (let i = 0; i < 10; i++) await Promise.resolve();
}
