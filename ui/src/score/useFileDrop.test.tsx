import { describe, expect, it, vi } from 'vitest';
import { render, act } from '@testing-library/react';
import * as alphaTab from '@coderline/alphatab';
import { FileDropStore } from './FileDropStore';
import { ProjectTabsStore } from './ProjectTabsStore';
import { useFileDrop, type FileDropNotices } from './useFileDrop';
import { UNREADABLE_BYTES, exampleGp7Bytes } from './testing/fakeScoreApi';

alphaTab.Logger.logLevel = alphaTab.LogLevel.None;

function fileEvent(type: string, files: File[], target: EventTarget = document.body) {
  const event = new Event(type, { bubbles: true, cancelable: true }) as DragEvent;
  Object.defineProperty(event, 'dataTransfer', {
    value: { types: ['Files'], files: Object.assign([...files], { item: (i: number) => files[i] }), items: [], dropEffect: 'none' },
  });
  target.dispatchEvent(event);
  return event;
}

function Harness(props: { drop: FileDropStore; tabs: ProjectTabsStore; notices: FileDropNotices }) {
  useFileDrop(props.drop, props.tabs, { recordLibraryFileOpened: async () => undefined }, { notices: props.notices });
  return <input data-testid="field" />;
}

async function settle() {
  for (let i = 0; i < 5; i++) await act(() => new Promise((r) => setTimeout(r, 0)));
}

describe('dropping files on the window', () => {
  it.each([
    { name: 'one score opens a tab and says so', files: [new File([exampleGp7Bytes()], 'a.gp')], onField: false, tabs: 1, imported: 1, failed: 0 },
    { name: 'two files open nothing', files: [new File(['x'], 'a.gp'), new File(['y'], 'b.gp')], onField: false, tabs: 0, imported: 0, failed: 0 },
    { name: 'a drop on a text field is left to it', files: [new File([exampleGp7Bytes()], 'a.gp')], onField: true, tabs: 0, imported: 0, failed: 0 },
    { name: 'an unreadable score fails the import', files: [new File([UNREADABLE_BYTES], 'x.gp')], onField: false, tabs: 1, imported: 0, failed: 1 },
  ])('$name', async ({ files, onField, tabs: tabCount, imported, failed }) => {
    const drop = new FileDropStore();
    const tabs = new ProjectTabsStore();
    const notices = { imported: vi.fn(), importFailed: vi.fn() };
    const view = render(<Harness drop={drop} tabs={tabs} notices={notices} />);
    fileEvent('dragenter', files);
    expect(drop.isDragging).toBe(true);
    const event = fileEvent('drop', files, onField ? view.getByTestId('field') : document.body);
    await settle();
    expect(drop.isDragging).toBe(false);
    expect(event.defaultPrevented).toBe(!onField);
    expect(tabs.tabs.length).toBe(tabCount);
    expect(notices.imported).toHaveBeenCalledTimes(imported);
    expect(notices.importFailed).toHaveBeenCalledTimes(failed);
    view.unmount();
  });

  it('nested enter and leave keep the drag until the last leave', () => {
    const drop = new FileDropStore();
    const view = render(<Harness drop={drop} tabs={new ProjectTabsStore()} notices={{}} />);
    const file = [new File(['x'], 'song.musicxml')];
    fileEvent('dragenter', file);
    fileEvent('dragenter', file);
    fileEvent('dragleave', file);
    expect([drop.isDragging, drop.isGuitarProFile]).toEqual([true, false]);
    fileEvent('dragleave', file);
    expect([drop.isDragging, drop.isGuitarProFile]).toEqual([false, true]);
    view.unmount();
  });
});
