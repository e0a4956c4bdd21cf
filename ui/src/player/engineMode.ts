// The engine mode the desktop resolved at start (and the articulation setting beside it),
// asked for once per window.
import { invokeCommand } from '../native/commandResult';
import { prodLog } from '../native/frontendLog';

export interface EngineModeReply {
  mode: string;
  [key: string]: unknown;
}

let cached: Promise<EngineModeReply> | null = null;

export function getEngineMode(): Promise<EngineModeReply> {
  cached ??= invokeCommand<EngineModeReply>('get_engine_mode').catch((e) => {
    prodLog("[engineMode] get_engine_mode failed, assuming 'auto'", e);
    return { mode: 'auto' };
  });
  return cached;
}
