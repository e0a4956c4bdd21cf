// Types of the window handles (window.js).
import type { UnlistenFn } from './core.js';

export interface Size { width: number; height: number }
export interface Position { x: number; y: number }
export type DragDropPayload =
  | { type: 'enter' | 'over' | 'drop'; paths: string[]; position: Position }
  | { type: 'leave'; position: Position };
export interface DragDropEvent { event: string; id: number; payload: DragDropPayload }
export class AppWindow {
  readonly label: string | undefined;
  constructor(label: string | undefined);
  static current(): AppWindow;
  static getAll(): Promise<AppWindow[]>;
  static getByLabel(label: string): Promise<AppWindow | null>;
  show(): Promise<void>;
  center(): Promise<void>;
  close(): Promise<void>;
  destroy(): Promise<void>;
  maximize(): Promise<void>;
  unmaximize(): Promise<void>;
  toggleMaximize(): Promise<void>;
  startDragging(): Promise<void>;
  setSize(width: number, height: number): Promise<void>;
  setMinSize(size: Size | null): Promise<void>;
  setMaxSize(size: Size | null): Promise<void>;
  setResizable(value: boolean): Promise<void>;
  setDecorations(value: boolean): Promise<void>;
  innerSize(): Promise<Size>;
  outerSize(): Promise<Size>;
  innerPosition(): Promise<Position>;
  outerPosition(): Promise<Position>;
  scaleFactor(): Promise<number>;
  isMaximized(): Promise<boolean>;
  isVisible(): Promise<boolean>;
  title(): Promise<string>;
  onMoved(handler: (p: Position) => void): Promise<UnlistenFn>;
  onResized(handler: (s: Size) => void): Promise<UnlistenFn>;
  onCloseRequested(handler: (e: { preventDefault(): void }) => void | Promise<void>): Promise<UnlistenFn>;
  onDragDropEvent(handler: (event: DragDropEvent) => void): Promise<UnlistenFn>;
  onDestroyed(handler: (p: { label: string }) => void): Promise<UnlistenFn>;
}
export function createWindow(label: string, options?: Record<string, unknown>): Promise<AppWindow>;
export function getCurrentWindow(): AppWindow;
