// The engine's master gain follows the player's volume in every engine mode, so a later
// engine start plays at the volume the user set.
import { ENGINE_VALUE_THROTTLE_MS } from '../playerLimits';
import { throttleLatest } from '../../components/throttleLatest';
import { setEngineMasterGain } from './transportBridge';

export const throttledEngineMasterGain = throttleLatest((gain: number) => {
  void setEngineMasterGain(gain);
}, ENGINE_VALUE_THROTTLE_MS);
