// The main window's side of the player panel's remote actions: each action a floating window
// sends runs the method of the same name on the main window's store.
import type { PlayerBarStore } from './PlayerBarStore';

const num = (v: unknown): number | undefined => (typeof v === 'number' ? v : undefined);

export function handlePlayerRemoteAction(store: PlayerBarStore, action: string, payload: Record<string, unknown> = {}): boolean {
  switch (action) {
    case 'togglePlayPause':
    case 'stop':
    case 'previousBar':
    case 'toggleLoop':
    case 'toggleMetronome':
    case 'toggleCountIn':
      store[action]();
      return true;
    case 'setSpeed':
      store.setSpeed(num(payload.value) ?? 1);
      return true;
    case 'setTemp':
      store.setTemp(num(payload.value) ?? store.temp);
      return true;
    case 'setMasterVolume':
      store.setMasterVolume(num(payload.value) ?? store.masterVolume, { recordUndo: payload.recordUndo !== false });
      return true;
    case 'seekToBar':
      store.seekToBar(num(payload.barNumber) ?? store.currentBar);
      return true;
    case 'beginLoopDrag':
      store.beginLoopDrag(num(payload.startBar) ?? 1, num(payload.sourceTrackIndex) ?? null);
      return true;
    case 'updateLoopDragHover':
      store.updateLoopDragHover(num(payload.barNumber) ?? null);
      return true;
    default:
      return false;
  }
}
