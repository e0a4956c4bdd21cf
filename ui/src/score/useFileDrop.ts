import { useEffect } from 'react';
import { readBlobAsBytes } from './fileAccess';
import type { FileDropStore } from './FileDropStore';
import { openScoreFromBuffer } from './openingFlows';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { shell, type ScoreUserSettings } from './shellSeams';

export interface FileDropNotices {
  // Shows the import toasts; absent in tests and windows without toasts.
  imported?(): void;
  importFailed?(error: unknown): void;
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

// Dropping one file on the window opens it in a tab. The page listens itself (capture phase): the
// desktop's web view hands file drops to the page as ordinary drag events.
export function useFileDrop(
  fileDrop: FileDropStore,
  projectTabs: ProjectTabsStore,
  userSettings: ScoreUserSettings,
  options: { enabled?: boolean; notices?: FileDropNotices } = {},
): void {
  const enabled = options.enabled ?? true;
  const notices = options.notices;
  useEffect(() => {
    if (!enabled) return undefined;
    let enterCount = 0;
    const endDrag = () => {
      enterCount = 0;
      fileDrop.setDragging(false);
    };
    const open = async (file: File) => {
      let bytes: Uint8Array;
      try {
        bytes = await readBlobAsBytes(file);
      } catch {
        return; // a file the browser could not read; nothing to report beyond the debug log
      }
      try {
        await openScoreFromBuffer(bytes, file.name, projectTabs, userSettings, undefined, 'drag_drop');
        notices?.imported?.();
      } catch (error) {
        notices?.importFailed?.(error);
        shell().trackErrorOccurred('file_open', 'library', error);
      }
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
      if (files && files.length === 1) void open(files[0]);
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
  }, [enabled, fileDrop, projectTabs, userSettings, notices]);
}
