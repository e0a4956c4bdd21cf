import type { AutosaveStore } from './AutosaveStore';

// What the benchmark times in the real web view: one tick of the window's autosave, write included.
export interface AutosaveProbe {
  tick(): Promise<void>;
}

declare global {
  interface Window {
    velmorAutosave?: AutosaveProbe;
  }
}

export function installAutosaveProbe(autosave: AutosaveStore): void {
  window.velmorAutosave = { tick: () => autosave.tick() };
}
