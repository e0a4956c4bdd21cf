import { useRootStore } from '../../app/rootStoreContext';
import { createPluginChainActions, type PluginChainActions, type PluginChainMode } from './pluginChainActions';

/** The actions on one chain; read inside an observer, so the chain shown follows the stores. */
export function usePluginChainActions(mode: PluginChainMode, trackIndex: number | null = null): PluginChainActions {
  const { trackFxPanel, userSettings, vst } = useRootStore();
  return createPluginChainActions({ trackFxPanel, userSettings, vst }, mode, trackIndex);
}
