// The table of the dock's panels: where each lives, how large it is docked and floating, and
// the rules that follow from it (which zones a drag may use, where a bottom panel is inserted,
// how large its preview is).
export type DockZone = 'left' | 'top' | 'right' | 'bottom';

/** Every loop over zones uses this order. */
export const dockZones: readonly DockZone[] = ['left', 'top', 'right', 'bottom'];

export interface DockItem {
  id: string;
  title: string;
  component: { key: string; props?: Record<string, unknown> };
}

export interface PanelSize {
  width: number;
  height: number;
}

interface PanelSpec {
  id: string;
  title: string;
  key: string;
  zone: DockZone;
  docked: { width?: number; height?: number };
  floating: PanelSize;
  collapsed?: PanelSize;
  barsView?: PanelSize;
}

const panelSpecs: readonly PanelSpec[] = [
  { id: 'top-player-panel', title: 'Player Panel', key: 'playerPanel', zone: 'top', docked: { height: 68 }, floating: { width: 1200, height: 88 } },
  {
    id: 'left-track-list-panel', title: 'Track List', key: 'trackListPanel', zone: 'left', docked: { width: 240 },
    floating: { width: 216, height: 480 }, barsView: { width: 1200, height: 480 },
  },
  { id: 'right-library-panel', title: 'Library', key: 'libraryPanel', zone: 'right', docked: { width: 320 }, floating: { width: 320, height: 700 } },
  { id: 'bottom-mixer-panel', title: 'Mixer', key: 'mixerPanel', zone: 'bottom', docked: { height: 280 }, floating: { width: 1500, height: 280 } },
  { id: 'bottom-fretboard-panel', title: 'Fretboard', key: 'fretboardPanel', zone: 'bottom', docked: { height: 223 }, floating: { width: 1500, height: 223 } },
  {
    id: 'bottom-piano-roll-panel', title: 'Piano Roll', key: 'pianoRollPanel', zone: 'bottom', docked: { height: 250 },
    floating: { width: 1500, height: 250 }, collapsed: { width: 1500, height: 132 },
  },
  {
    id: 'bottom-drum-panel', title: 'Drums & Percussion', key: 'drumPanel', zone: 'bottom', docked: { height: 252 },
    floating: { width: 1500, height: 480 }, collapsed: { width: 1500, height: 252 },
  },
];

const specByKey = new Map(panelSpecs.map((s) => [s.key, s]));
const specById = new Map(panelSpecs.map((s) => [s.id, s]));

export function panelSpecForKey(componentKey: string | null | undefined): Readonly<PanelSpec> | undefined {
  return componentKey ? specByKey.get(componentKey) : undefined;
}

/** A fresh dock item of a panel of the table. */
export function dockItemFor(panelId: string, title?: string): DockItem {
  const spec = specById.get(panelId);
  if (!spec) throw new Error(`no dock panel ${panelId}`);
  return { id: spec.id, title: title ?? spec.title, component: { key: spec.key } };
}

/** The zone a panel of the table belongs to. */
export function originZoneOf(panelId: string): DockZone | undefined {
  return specById.get(panelId)?.zone;
}

export const fixedPanelIds = ['left-track-list-panel', 'top-player-panel'] as const;
export const isFixedPanel = (panelId: string): boolean => (fixedPanelIds as readonly string[]).includes(panelId);

/** The order the bottom zone keeps its known panels in. */
export const bottomPanelOrder = ['bottom-fretboard-panel', 'bottom-piano-roll-panel', 'bottom-drum-panel', 'bottom-mixer-panel'];

/** Where a bottom panel goes: before the first item that is not in the order or comes after it. */
export function bottomInsertIndex(panelId: string, bottomItems: readonly DockItem[]): number {
  const rank = bottomPanelOrder.indexOf(panelId);
  if (rank < 0) return bottomItems.length;
  const at = bottomItems.findIndex((item) => {
    const other = bottomPanelOrder.indexOf(item.id);
    return other < 0 || other > rank;
  });
  return at < 0 ? bottomItems.length : at;
}

export function allowedZonesFor(componentKey: string | null | undefined, lockedZone?: DockZone | null): DockZone[] {
  if (lockedZone) return [lockedZone];
  const spec = panelSpecForKey(componentKey);
  return spec ? [spec.zone] : [...dockZones];
}

export function isZoneAllowed(componentKey: string | null | undefined, zone: DockZone | null | undefined, lockedZone?: DockZone | null): boolean {
  if (!zone) return false;
  if (!componentKey) return true;
  return allowedZonesFor(componentKey, lockedZone).includes(zone);
}

export function defaultPanelPreviewSize(componentKey: string | null | undefined): PanelSize {
  const spec = panelSpecForKey(componentKey);
  return {
    width: spec?.docked.width ?? spec?.floating.width ?? 200,
    height: spec?.docked.height ?? spec?.floating.height ?? 48,
  };
}

export function dockPreviewStyle(componentKey: string | null | undefined, zone: DockZone): { width?: string | number; height?: string | number } {
  const docked = panelSpecForKey(componentKey)?.docked ?? {};
  if (zone === 'top' || zone === 'bottom') return docked.height !== undefined ? { width: '100%', height: docked.height } : { width: '100%' };
  return docked.width !== undefined ? { height: '100%', width: docked.width } : { height: '100%' };
}
