// The main window's side of the live input's actions sent by a floating panel window. A mute or
// channel choice made there is applied without an undo step; the source toggle first points the
// plug-in chain panel at the panel it came from (none for the track list panel).
import type { InstrumentInputStore } from './InstrumentInputStore';
import type { PluginChainHost } from './PluginChainUiStore';

export function handleInputRemoteAction(
  input: InstrumentInputStore,
  setChainHost: ((host: PluginChainHost) => void) | null,
  host: PluginChainHost | null,
  action: string,
  payload: Record<string, unknown> = {},
): boolean {
  switch (action) {
    case 'toggleInputSourceActive':
      if (host !== null) setChainHost?.(host);
      input.toggleInputSourceActive();
      return true;
    case 'toggleInputMute':
      void input.applyInputMuteToggle();
      return true;
    case 'setInputChannelValue':
      if (typeof payload.value === 'string') void input.applyInputChannelValue(payload.value);
      return true;
    case 'setInstrumentVolumeDb':
      if (typeof payload.value === 'number' && Number.isFinite(payload.value)) {
        void input.setInstrumentVolumeDb(payload.value, { recordUndo: payload.recordUndo !== false });
      }
      return true;
    default:
      return false;
  }
}
