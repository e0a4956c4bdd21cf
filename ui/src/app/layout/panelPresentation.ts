// Whether each panel prefers to be docked or floating, kept across runs in the browser storage.
export type PanelPresentation = 'docked' | 'floating';

export const panelPresentationStorageKey = 'velmor-panel-presentation';

/** Only "docked" and "floating" entries survive; anything else gives an empty map. */
export function normalizePanelPresentation(value: unknown): Record<string, PanelPresentation> {
  const out: Record<string, PanelPresentation> = {};
  if (value === null || typeof value !== 'object' || Array.isArray(value)) return out;
  for (const [id, presentation] of Object.entries(value as Record<string, unknown>)) {
    if (presentation === 'docked' || presentation === 'floating') out[id] = presentation;
  }
  return out;
}

export function loadPanelPresentation(): Record<string, PanelPresentation> {
  try {
    const text = globalThis.localStorage?.getItem(panelPresentationStorageKey);
    return text ? normalizePanelPresentation(JSON.parse(text)) : {};
  } catch {
    return {};
  }
}

export function storePanelPresentation(map: Record<string, PanelPresentation>): void {
  try {
    globalThis.localStorage?.setItem(panelPresentationStorageKey, JSON.stringify(map));
  } catch {
    // Storage full or refused: the preference lives on for this run only.
  }
}
