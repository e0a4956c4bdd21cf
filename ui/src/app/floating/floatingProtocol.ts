// The events between the main window and its floating panel windows, the floating page's address
// and the payload it carries.
import type { DockItem, DockZone, PanelSize } from '../layout/dockPanels';
import { dockZones } from '../layout/dockPanels';

export const mainWindowLabel = 'main';

export const floatingEvents = {
  dropRequest: 'floating/drop-request',
  dropResult: 'floating/drop-result',
  restoreOnClose: 'floating/restore-on-close',
  historyAction: 'floating/history-action',
  panelAction: 'floating/panel-action',
  panelState: 'floating/panel-state',
  panelResize: 'floating/panel-resize',
} as const;

export interface FloatingPayload {
  item: DockItem;
  originZone: DockZone;
  itemPreviewSize?: PanelSize;
}

export interface DropRequest {
  windowLabel: string;
  mode: 'preview' | 'drop';
  item: DockItem;
  originZone: DockZone;
  itemPreviewSize: PanelSize;
  screenBounds: { x: number; y: number; width: number; height: number };
  pointerScreen?: { x: number; y: number };
}

export const floatingWindowUrl = (payload: FloatingPayload): string => `/floating?payload=${encodeURIComponent(JSON.stringify(payload))}`;

const isObject = (v: unknown): v is Record<string, unknown> => v !== null && typeof v === 'object' && !Array.isArray(v);

export function isDockItem(v: unknown): v is DockItem {
  return isObject(v) && typeof v.id === 'string' && typeof v.title === 'string' && isObject(v.component) && typeof v.component.key === 'string'
    && (v.component.props === undefined || isObject(v.component.props));
}

export const isDockZone = (v: unknown): v is DockZone => typeof v === 'string' && (dockZones as readonly string[]).includes(v);

const isSize = (v: unknown): v is PanelSize => isObject(v) && Number.isFinite(v.width) && Number.isFinite(v.height);

/** The payload of a floating page's query; null when it has none, it is not JSON or not a payload. */
export function readFloatingPayload(query: string): FloatingPayload | null {
  let text: string | null;
  try {
    text = new URLSearchParams(query).get('payload');
  } catch {
    return null;
  }
  if (!text) return null;
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return null;
  }
  if (!isObject(value) || !isDockItem(value.item) || !isDockZone(value.originZone)) return null;
  return {
    item: value.item,
    originZone: value.originZone,
    ...(isSize(value.itemPreviewSize) ? { itemPreviewSize: value.itemPreviewSize } : {}),
  };
}
