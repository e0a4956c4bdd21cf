// The main window's side of floating panel windows: opening one for a panel, docking a panel
// back, and closing a panel's window.
import { AppWindow, createWindow } from '/native/window.js';
import { listen, type UnlistenFn } from '/native/core.js';
import { debugLog } from '../../native/frontendLog';
import { originZoneOf, type DockItem, type DockZone, type PanelSize } from '../layout/dockPanels';
import type { DragDropStore } from '../layout/DragDropStore';
import { computeFloatingWindowSize, type FloatingSizeVariant } from './floatingGeometry';
import { floatingWindowUrl } from './floatingProtocol';

/** What opening and docking read of the root store. */
export interface FloatingWindowsRoot {
  dragDrop: DragDropStore;
  panelFlags: { isBarsViewActive: boolean };
  pianoRoll: { isCollapsed: boolean };
  percussion: { isCollapsed: boolean };
  undoRedo: { isApplying: boolean };
}

export function floatingSizeVariant(componentKey: string, root: FloatingWindowsRoot): FloatingSizeVariant {
  if (componentKey === 'pianoRollPanel') return { collapsed: root.pianoRoll.isCollapsed };
  if (componentKey === 'drumPanel') return { collapsed: root.percussion.isCollapsed };
  if (componentKey === 'trackListPanel') return { barsExpanded: root.panelFlags.isBarsViewActive };
  return {};
}

/** The anchor of a window opened without a drop point: centred on the main window, near its top. */
export async function defaultFloatingAnchor(): Promise<{ x: number; y: number }> {
  try {
    const main = AppWindow.current();
    const [pos, size] = await Promise.all([main.outerPosition(), main.outerSize()]);
    return { x: pos.x + size.width / 2, y: pos.y + 120 };
  } catch {
    return { x: window.screenX + window.outerWidth / 2, y: window.screenY + 120 };
  }
}

/** Docks a panel at the end of its own zone (else the fallback) unless a zone holds it already. */
export function redockPanel(dragDrop: DragDropStore, item: DockItem, fallbackZone: DockZone): void {
  const zone = originZoneOf(item.id) ?? fallbackZone;
  dragDrop.setPanelPresentation(item.id, 'docked');
  dragDrop.clearItemFloating(item.id);
  if (dragDrop.zoneOf(item.id) === null) dragDrop.appendItem(zone, item);
}

/** Clears the panel's floating mark and closes its window when there is one; errors are ignored. */
export function closeFloatingPanelWindow(dragDrop: DragDropStore, panelId: string): void {
  const label = dragDrop.getFloatingWindowLabel(panelId);
  dragDrop.clearItemFloating(panelId);
  if (label === undefined) return;
  void AppWindow.getByLabel(label)
    .then((w) => w?.close())
    .catch((e) => debugLog('closing a floating panel window failed', label, e));
}

const newLabel = () => `floating-${crypto.randomUUID()}`;

/** Opens the panel in its own always-on-top window centred at the anchor; back to its zone on failure. */
export async function openFloatingPanelWindow(
  root: FloatingWindowsRoot,
  item: DockItem,
  originZone: DockZone,
  anchor: { x: number; y: number },
  previewSize: PanelSize | null,
): Promise<void> {
  const { dragDrop } = root;
  const label = newLabel();
  const key = item.component.key;
  const size = computeFloatingWindowSize(key, previewSize, floatingSizeVariant(key, root));
  dragDrop.markItemFloating(item.id);
  dragDrop.registerFloatingWindow(item.id, label);
  let failed = false;
  const putBack = () => {
    if (failed) return;
    failed = true;
    dragDrop.clearItemFloating(item.id);
    dragDrop.appendItem(originZone, item);
  };
  const stopErrors = await listen<{ label?: string }>('velmor://creation-error', (e) => {
    if (e.payload?.label === label) putBack();
  }).catch(() => null);
  let stopDestroyed: UnlistenFn | null = null;
  stopDestroyed = await new AppWindow(label)
    .onDestroyed(() => {
      void stopDestroyed?.();
      if (dragDrop.getFloatingWindowLabel(item.id) !== label) return;
      dragDrop.unregisterFloatingWindow(item.id);
      if (dragDrop.isItemFloating(item.id) && !root.undoRedo.isApplying) redockPanel(dragDrop, item, originZone);
    })
    .catch(() => null);
  try {
    await createWindow(label, {
      url: floatingWindowUrl({ item, originZone, ...(previewSize ? { itemPreviewSize: previewSize } : {}) }),
      title: item.title,
      x: Math.round(anchor.x - size.width / 2),
      y: Math.round(anchor.y - Math.min(size.height / 2, 96)),
      width: size.width,
      height: size.height,
      minWidth: 220,
      minHeight: 28,
      decorations: true,
      alwaysOnTop: true,
      resizable: true,
    });
  } catch (e) {
    debugLog('opening a floating panel window failed', item.id, e);
    putBack();
    void stopDestroyed?.();
  } finally {
    void stopErrors?.();
  }
}
