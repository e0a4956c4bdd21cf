import { useEffect } from 'react';
import { useLatestRef } from '../components/useLatestRef';
import { isDesktop } from '/native/core.js';
import { fs } from '/native/plugins.js';
import { getCurrentWindow } from '/native/window.js';
import { debugLog } from '../native/frontendLog';
import { readBlobAsBytes } from './fileAccess';
import type { FileDropStore } from './FileDropStore';
import { openScoreFromBuffer } from './openingFlows';
import { fileNameOfPath } from './paths';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { shell, type ScoreUserSettings } from './shellSeams';

export interface FileDropNotices {
  // Shows the import toasts; absent in tests and windows without toasts.
  imported?(): void;
  importFailed?(error: unknown): void;
}

interface DesktopDragDrop {
  type?: string;
  paths?: unknown;
}

function carriesFiles(e: DragEvent): boolean {
  const transfer = e.dataTransfer;
  if (!transfer) return false;
  const types = Array.from(transfer.types ?? []);
  return types.includes('Files') || types.includes('files') || (transfer.files?.length ?? 0) > 0;
}

function draggedName(e: DragEvent): string | undefined {
  const transfer = e.dataTransfer;
  if (!transfer) return undefined;
  if (transfer.files?.length === 1) return transfer.files[0].name;
  for (const item of Array.from(transfer.items ?? [])) {
    if (item.kind !== 'file') continue;
    const entry = (item as DataTransferItem & { webkitGetAsEntry?: () => { name?: string } | null }).webkitGetAsEntry?.();
    if (entry?.name) return entry.name;
    break;
  }
  return undefined;
}

function isEditableTarget(target: EventTarget | null): boolean {
  const element = target instanceof Element ? target : null;
  return !!element?.closest('input, textarea, select, [contenteditable="true"]');
}

const pathsOf = (payload: DesktopDragDrop | null | undefined): string[] =>
  Array.isArray(payload?.paths) ? payload.paths.filter((p): p is string => typeof p === 'string' && p !== '') : [];

// Dropping one file on the window opens it in a tab. Inside the desktop the window's own drag-and-drop
// event carries the file's path, so the tab can be saved back to it; a plain browser gives only the
// file's bytes, through the page's drag events.
export function useFileDrop(
  fileDrop: FileDropStore,
  projectTabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  options: { enabled?: boolean; notices?: FileDropNotices } = {},
): void {
  const enabled = options.enabled ?? true;
  // Read when a drop ends, so a caller's new record on every render does not resubscribe.
  const noticesRef = useLatestRef(options.notices);
  useEffect(() => {
    const notices = {
      imported: () => noticesRef.current?.imported?.(),
      importFailed: (error: unknown) => noticesRef.current?.importFailed?.(error),
    };
    if (!enabled) return undefined;
    let enterCount = 0;
    const endDrag = () => {
      enterCount = 0;
      fileDrop.setDragging(false);
    };
    const openBytes = async (bytes: Uint8Array, name: string, path?: string) => {
      try {
        await openScoreFromBuffer(bytes, name, projectTabs, userSettings, path, 'drag_drop');
        notices.imported();
      } catch (error) {
        notices.importFailed(error);
        shell().trackErrorOccurred('file_open', 'library', error);
      }
    };

    if (isDesktop()) {
      let stopped = false;
      let unlisten: (() => unknown) | undefined;
      const onDesktopEvent = (payload: DesktopDragDrop | null | undefined) => {
        const paths = pathsOf(payload);
        switch (payload?.type) {
          case 'enter':
            fileDrop.setDragging(true, paths.length === 1 ? fileNameOfPath(paths[0]) : undefined);
            return;
          case 'leave':
            endDrag();
            return;
          case 'drop': {
            endDrag();
            if (paths.length !== 1) return;
            const path = paths[0];
            void (async () => {
              let bytes: Uint8Array;
              try {
                bytes = new Uint8Array(await fs.readFile(path));
              } catch (error) {
                // A dropped file that opens nothing must still say so: the user saw the drop land.
                debugLog('failed to read dropped file', path, error);
                shell().trackErrorOccurred('file_open', 'library', error);
                notices.importFailed(error);
                return;
              }
              await openBytes(bytes, fileNameOfPath(path), path);
            })();
            return;
          }
          default:
        }
      };
      void getCurrentWindow()
        .onDragDropEvent((e) => onDesktopEvent(e.payload))
        .then(
          (off) => {
            if (stopped) void off();
            else unlisten = off;
          },
          (error) => shell().prodLog('file drop events unavailable', error),
        );
      return () => {
        stopped = true;
        void unlisten?.();
        endDrag();
      };
    }

    const openFile = async (file: File) => {
      let bytes: Uint8Array;
      try {
        bytes = await readBlobAsBytes(file);
      } catch (error) {
        debugLog('failed to read dropped file', file.name, error);
        notices.importFailed(error);
        return;
      }
      await openBytes(bytes, file.name);
    };
    const onEnter = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      enterCount += 1;
      if (enterCount === 1) fileDrop.setDragging(true, draggedName(e));
    };
    const onOver = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      if (e.dataTransfer) e.dataTransfer.dropEffect = 'copy';
      const name = draggedName(e);
      if (name) fileDrop.setDragging(true, name);
    };
    const onLeave = (e: DragEvent) => {
      if (!carriesFiles(e)) return;
      e.preventDefault();
      enterCount = Math.max(0, enterCount - 1);
      if (enterCount === 0) endDrag();
    };
    const onDrop = (e: DragEvent) => {
      endDrag();
      if (!carriesFiles(e) || isEditableTarget(e.target)) return;
      e.preventDefault();
      e.stopPropagation();
      const files = e.dataTransfer?.files;
      if (files && files.length === 1) void openFile(files[0]);
    };
    const listeners: Array<[string, (e: DragEvent) => void]> = [
      ['dragenter', onEnter],
      ['dragover', onOver],
      ['dragleave', onLeave],
      ['dragend', endDrag],
      ['drop', onDrop],
    ];
    for (const [name, fn] of listeners) document.addEventListener(name, fn as EventListener, true);
    return () => {
      for (const [name, fn] of listeners) document.removeEventListener(name, fn as EventListener, true);
      endDrag();
    };
  }, [enabled, fileDrop, projectTabs, userSettings, noticesRef]);
}
