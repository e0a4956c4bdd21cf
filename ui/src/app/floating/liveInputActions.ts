// The live-input actions the player panel, the track list and the mixer accept from a floating window.
import type { RemoteActionDispatcher } from '../storeOptions';
import { payloadFlag, payloadNumber, payloadString, type ActionPayload } from './actionPayload';

export interface LiveInput {
  toggleInputSourceActive(): void;
  setRemoteActionDispatcher(dispatcher: RemoteActionDispatcher | null): void;
  applyInputMuteToggle?(): unknown;
  applyInputChannelValue?(value: string): unknown;
  setInstrumentVolumeDb?(db: number, options: { recordUndo: boolean }): void;
  getSnapshot?(): object;
  applySnapshot?(snapshot: Record<string, unknown>): void;
}

/** True when the action is a live-input action (carried out when its payload reads). */
export function handleLiveInputAction(input: LiveInput, action: string, payload: ActionPayload): boolean {
  switch (action) {
    case 'toggleInputSourceActive':
      input.toggleInputSourceActive();
      return true;
    case 'toggleInputMute':
      void input.applyInputMuteToggle?.();
      return true;
    case 'setInputChannelValue': {
      const value = payloadString(payload);
      if (value !== undefined) void input.applyInputChannelValue?.(value);
      return true;
    }
    case 'setInstrumentVolumeDb': {
      const db = payloadNumber(payload);
      if (db !== undefined) input.setInstrumentVolumeDb?.(db, { recordUndo: payloadFlag(payload, 'recordUndo') !== false });
      return true;
    }
    default:
      return false;
  }
}
