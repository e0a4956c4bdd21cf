import { afterEach, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { EditorStore } from './EditorStore';

// A viewport whose scroll position anything may set, as alphaTab's cursor scrolling does.
function viewport() {
  return { scrollTop: 0, scrollLeft: 0, scrollHeight: 4000, clientHeight: 500 } as unknown as HTMLElement;
}

function restoredEditor() {
  const frames: FrameRequestCallback[] = [];
  vi.stubGlobal('requestAnimationFrame', (cb: FrameRequestCallback) => frames.push(cb));
  vi.stubGlobal('cancelAnimationFrame', () => {});
  const settings = { player: { scrollMode: alphaTab.ScrollMode.Continuous as number } };
  const api = { score: {}, settings } as unknown as ConstructorParameters<typeof Object>[0];
  const editor = new EditorStore();
  editor.attachApi(api as never);
  const view = viewport();
  editor.setViewportElements(view, null);
  const runFrames = () => {
    while (frames.length) frames.shift()!(0);
  };
  return { editor, settings, view, runFrames };
}

afterEach(() => vi.unstubAllGlobals());

describe('a restored tab view', () => {
  it('keeps its scroll position through later renders until playback starts', () => {
    const { editor, settings, view, runFrames } = restoredEditor();
    editor.stageViewStateRestore({
      cursorLocation: { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 },
      playbackTick: 9600,
      viewportScroll: { top: 600, left: 0 },
    });
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Off);
    editor.restoreCursorAfterRender();
    runFrames();
    expect(view.scrollTop).toBe(600);
    // A later render (a resize, a re-layout) must not hand scrolling back to the cursor.
    editor.restoreCursorAfterRender();
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Off);
    editor.notifyPlaybackStarted();
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Continuous);
  });

  it('gives scrolling back when the instance goes, and leaves an unrestored view alone', () => {
    const { editor, settings } = restoredEditor();
    editor.notifyPlaybackStarted();
    editor.restoreCursorAfterRender();
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Continuous);
    editor.stageViewStateRestore({
      cursorLocation: { masterBarIndex: 0, voiceIndex: 0, beatIndex: 0, stringIndex: 1 },
      playbackTick: 0,
      viewportScroll: { top: 0, left: 0 },
    });
    editor.detachApi();
    expect(settings.player.scrollMode).toBe(alphaTab.ScrollMode.Continuous);
  });
});
