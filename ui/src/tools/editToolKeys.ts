// The score editor's tool shortcuts, by physical key so they work on every keyboard layout.
import type { EditToolId } from '../score/editing/editTools';

const toolKeys: Record<string, EditToolId> = {
  KeyR: 'rest',
  KeyL: 'tie',
  KeyH: 'hammerPullOff',
  KeyB: 'bend',
  KeyP: 'palmMute',
  KeyI: 'letRing',
  KeyV: 'lightVibrato',
};

export function editToolForKeyEvent(event: Pick<KeyboardEvent, 'code'>): EditToolId | undefined {
  return toolKeys[event.code];
}
