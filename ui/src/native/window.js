// Windows and web views of the desktop application. A handle names a window by its
// label; the calling window is always the one the native side sees.
import { invoke, listen, currentWindowLabel } from './core.js';

export class AppWindow {
  constructor(label) { this.label = label; }

  static current() { return new AppWindow(currentWindowLabel()); }
  static async getAll() { return (await invoke('window:get_all_windows')).map((l) => new AppWindow(l)); }
  static async getByLabel(label) {
    return (await invoke('window:get_all_windows')).includes(label) ? new AppWindow(label) : null;
  }

  #call(op, args = {}) { return invoke(`window:${op}`, { label: this.label, ...args }); }

  show() { return this.#call('show'); }
  center() { return this.#call('center'); }
  close() { return this.#call('close'); }
  destroy() { return this.#call('destroy'); }
  maximize() { return this.#call('maximize'); }
  unmaximize() { return this.#call('unmaximize'); }
  toggleMaximize() { return this.#call('toggle_maximize'); }
  startDragging() { return this.#call('start_dragging'); }
  setSize(width, height) { return this.#call('set_size', { width, height }); }
  setMinSize(size) { return this.#call('set_min_size', { size }); }
  setMaxSize(size) { return this.#call('set_max_size', { size }); }
  setResizable(value) { return this.#call('set_resizable', { value }); }
  setDecorations(value) { return this.#call('set_decorations', { value }); }
  innerSize() { return this.#call('inner_size'); }
  outerSize() { return this.#call('outer_size'); }
  innerPosition() { return this.#call('inner_position'); }
  outerPosition() { return this.#call('outer_position'); }
  scaleFactor() { return this.#call('scale_factor'); }
  isMaximized() { return this.#call('is_maximized'); }
  isVisible() { return this.#call('is_visible'); }
  title() { return this.#call('title'); }

  // Notifications of this window.
  async #own(event, handler) {
    return listen(event, (e) => handler(e));
  }
  onMoved(handler) { return this.#own('velmor://moved', (e) => handler(e.payload)); }
  onResized(handler) { return this.#own('velmor://resized', (e) => handler(e.payload)); }
  // The handler may call event.preventDefault() to keep the window open.
  onCloseRequested(handler) {
    return this.#own('velmor://close-requested', async () => {
      let prevented = false;
      await handler({ preventDefault() { prevented = true; } });
      if (!prevented) await this.destroy();
    });
  }
  // Local files dragged over this window: {payload: {type, paths, position}} with type
  // "enter", "over", "drop" (paths: their absolute paths) or "leave" (no paths; the
  // last position); position in physical pixels of the web view. While the page
  // listens, such drags no longer reach it as browser drags; other drags (links,
  // text) always do.
  onDragDropEvent(handler) {
    return this.#own('velmor://drag-drop', (e) => handler({ event: e.event, id: e.id, payload: e.payload }));
  }
  onDestroyed(handler) {
    return listen('velmor://destroyed', (e) => { if (e.payload && e.payload.label === this.label) handler(e.payload); });
  }
}

// Opens a new window on one of the application's pages. Resolves once it exists;
// rejects with the creation error otherwise.
export async function createWindow(label, options = {}) {
  await invoke('webview:create_webview_window', { label, options });
  return new AppWindow(label);
}

export function getCurrentWindow() { return AppWindow.current(); }
