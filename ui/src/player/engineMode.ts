// The engine mode the desktop resolved at start (and the articulation setting beside it),
// asked for once per window. A desktop that cannot answer leaves the page in "auto" with
// articulations on, so a score with plug-ins or curated parts still reaches the engine.
import { invokeCommand } from '../native/commandResult';
import { prodLog } from '../native/frontendLog';

export type EngineRoutingMode = 'off' | 'auto' | 'force';

export interface EngineModeInfo {
  mode: EngineRoutingMode;
  source: string;
  envVar: string;
  filePath: string;
  articulations: 'on' | 'off';
  articulationsSource: string;
  articulationsEnvVar: string;
  articulationsFilePath: string;
}

const UNREACHABLE = 'frontend default (backend unreachable)';

export const FALLBACK_ENGINE_MODE: EngineModeInfo = {
  mode: 'auto',
  source: UNREACHABLE,
  envVar: 'VELMOR_ENGINE_MODE',
  filePath: '(unknown)',
  articulations: 'on',
  articulationsSource: UNREACHABLE,
  articulationsEnvVar: 'VELMOR_ENGINE_ARTICULATIONS',
  articulationsFilePath: '(unknown)',
};

let cached: EngineModeInfo | null = null;

function normalised(reply: Partial<EngineModeInfo> | null | undefined): EngineModeInfo {
  const r = reply ?? {};
  const mode = r.mode === 'off' || r.mode === 'force' || r.mode === 'auto' ? r.mode : 'auto';
  const text = (v: unknown, fallback: string) => (typeof v === 'string' ? v : fallback);
  return {
    mode,
    source: text(r.source, ''),
    envVar: text(r.envVar, FALLBACK_ENGINE_MODE.envVar),
    filePath: text(r.filePath, ''),
    articulations: r.articulations === 'off' ? 'off' : 'on',
    articulationsSource: text(r.articulationsSource, ''),
    articulationsEnvVar: text(r.articulationsEnvVar, FALLBACK_ENGINE_MODE.articulationsEnvVar),
    articulationsFilePath: text(r.articulationsFilePath, ''),
  };
}

/** The cached mode; until the first read has answered, every call reads it again. */
export async function getEngineMode(): Promise<EngineModeInfo> {
  if (cached) return cached;
  let info: EngineModeInfo;
  try {
    info = normalised(await invokeCommand<Partial<EngineModeInfo>>('get_engine_mode'));
  } catch (e) {
    prodLog("[engineMode] get_engine_mode failed, assuming 'auto'", e);
    info = { ...FALLBACK_ENGINE_MODE };
  }
  cached = info;
  prodLog(
    `[engineMode] routing=${info.mode} (from ${info.source}); articulations=${info.articulations} (from ${info.articulationsSource}). ` +
      `Override with ${info.envVar}=off|auto|force and ${info.articulationsEnvVar}=on|off, or by writing those words into ` +
      `${info.filePath} and ${info.articulationsFilePath}`,
  );
  return info;
}

/** Tests start each case without a cached mode. */
export function forgetEngineModeForTests(): void {
  cached = null;
}
