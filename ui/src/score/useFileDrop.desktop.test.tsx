import { describe, expect, it, vi } from 'vitest';
import { render, act } from '@testing-library/react';
import * as alphaTab from '@coderline/alphatab';
import { desktop } from './testing/fakeBridge';
import { FileDropStore } from './FileDropStore';
import { ProjectTabsStore } from './ProjectTabsStore';
import { useFileDrop, type FileDropNotices } from './useFileDrop';
import { UNREADABLE_BYTES, exampleGp7Bytes } from './testing/fakeScoreApi';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;
desktop.install();

const DRAG_DROP = 'velmor://drag-drop';

function Harness(props: { drop: FileDropStore; tabs: ProjectTabsStore; notices: FileDropNotices; recorded: string[] }) {
  useFileDrop(
    props.drop,
    props.tabs,
    { recordLibraryFileOpened: async (path) => void props.recorded.push(path) },
    { notices: props.notices },
  );
  return null;
}

async function settle() {
  for (let i = 0; i < 10; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

async function mounted() {
  desktop.reset();
  const drop = new FileDropStore();
  const tabs = new ProjectTabsStore();
  const notices = { imported: vi.fn(), importFailed: vi.fn() };
  const recorded: string[] = [];
  const view = render(<Harness drop={drop} tabs={tabs} notices={notices} recorded={recorded} />);
  await settle();
  const send = async (type: string, paths: string[]) => {
    await act(async () => desktop.emit(DRAG_DROP, { type, paths, position: { x: 5, y: 5 } }));
    await settle();
  };
  return { drop, tabs, notices, recorded, view, send };
}

describe('files dropped from the desktop', () => {
  it('a dragged score colours the overlay by its name; leaving ends the drag', async () => {
    const { drop, send, view } = await mounted();
    await send('enter', ['/m/song.musicxml']);
    expect([drop.isDragging, drop.isGuitarProFile]).toEqual([true, false]);
    await send('over', ['/m/song.musicxml']);
    expect(drop.isDragging).toBe(true);
    await send('leave', []);
    expect([drop.isDragging, drop.isGuitarProFile]).toEqual([false, true]);
    await send('enter', ['/m/a.gp5', '/m/b.xml']);
    expect([drop.isDragging, drop.isGuitarProFile]).toEqual([true, true]);
    view.unmount();
  });

  it.each([
    { name: 'one score opens by its path and can be saved back there', paths: ['/m/Riff.gp'], tabs: [{ label: 'Riff', sourcePath: '/m/Riff.gp', failed: false }], imported: 1, failed: 0 },
    { name: 'several files open nothing', paths: ['/m/Riff.gp', '/m/b.gp'], tabs: [], imported: 0, failed: 0 },
    { name: 'a file that cannot be read says so and opens nothing', paths: ['/m/gone.gp'], tabs: [], imported: 0, failed: 1 },
    { name: 'bytes no importer reads give a failed tab and the error', paths: ['/m/noise.gp'], tabs: [{ label: 'noise', sourcePath: '/m/noise.gp', failed: true }], imported: 0, failed: 1 },
  ])('$name', async ({ paths, tabs: expectedTabs, imported, failed }) => {
    const { drop, tabs, notices, recorded, send, view } = await mounted();
    desktop.files.set('/m/Riff.gp', exampleGp7Bytes('Riff'));
    desktop.files.set('/m/b.gp', exampleGp7Bytes('B'));
    desktop.files.set('/m/noise.gp', UNREADABLE_BYTES);
    await send('enter', paths);
    await send('drop', paths);
    expect(drop.isDragging).toBe(false);
    expect(tabs.tabs.map((t) => ({ label: t.label, sourcePath: t.sourcePath, failed: !!t.loadError }))).toEqual(expectedTabs);
    expect(recorded).toEqual(expectedTabs.map((t) => t.sourcePath));
    expect(notices.imported).toHaveBeenCalledTimes(imported);
    expect(notices.importFailed).toHaveBeenCalledTimes(failed);
    view.unmount();
  });

  it('listens to the desktop only: the page drag events are left alone, and unmounting stops listening', async () => {
    const { tabs, view } = await mounted();
    expect(desktop.listened.has(DRAG_DROP)).toBe(true);
    const event = new Event('drop', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types: ['Files'], files: [new File([exampleGp7Bytes()], 'a.gp')], items: [] } });
    document.body.dispatchEvent(event);
    await settle();
    expect(event.defaultPrevented).toBe(false);
    expect(tabs.tabs).toEqual([]);
    view.unmount();
    await settle();
    expect(desktop.listened.has(DRAG_DROP)).toBe(false);
  });
});
