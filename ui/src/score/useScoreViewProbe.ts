import { useEffect } from 'react';
import type * as alphaTab from '@coderline/alphatab';
import type { ProjectTabsStore } from './ProjectTabsStore';
import type { AppearanceStore } from './AppearanceStore';
import type { EditorStore } from './editing/EditorStore';

// What end-to-end runs and the open-time benchmark read of the score view in the real web view:
// renders counted by kind and what the instance holds; files come and go through the menus as a user's do.
// The edit cursor: its bar (1-based), the beat's place in its voice, the string, and the tick the
// playback head belongs on with it.
export interface ProbeCursor {
  bar: number;
  beat: number;
  string: number;
  tick: number | null;
}

export interface ScoreViewProbe {
  renders: number;
  lastRenderAt: number;
  // The tab that was active when the last render finished.
  renderedTabId: string | null;
  state(): {
    tabs: Array<{ id: string; label: string; failed: boolean; dirty: boolean; path?: string }>;
    activeTabId: string | null;
    counts?: { tracks: number; masterBars: number; notes: number };
    drawnSystems: number;
    failureShown: boolean;
    tick: number;
    scrollTop: number;
    cursor: ProbeCursor | null;
  };
  setActiveTab(id: string): void;
  setZoom(percent: number): void;
  // Sets up a view to be kept: the viewport scrolled as the user scrolls it, the playback position.
  placeView(scrollTop: number, tick: number): { scrollTop: number; tick: number };
}

declare global {
  interface Window {
    velmorScore?: ScoreViewProbe;
  }
}

function countsOf(score: alphaTab.model.Score) {
  let notes = 0;
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars) for (const voice of bar.voices) for (const beat of voice.beats) notes += beat.notes.length;
  return { tracks: score.tracks.length, masterBars: score.masterBars.length, notes };
}

function cursorOf(editor: EditorStore | undefined): ProbeCursor | null {
  const cursor = editor?.cursor;
  if (!cursor) return null;
  const beat = cursor.beat;
  return { bar: beat.voice.bar.masterBar.index + 1, beat: beat.index, string: cursor.stringIndex, tick: editor.resolvePlaybackTick(beat) ?? null };
}

export function useScoreViewProbe(
  api: alphaTab.AlphaTabApi | null,
  host: HTMLElement | null,
  tabs: ProjectTabsStore,
  appearance: AppearanceStore,
  editor: EditorStore | undefined,
): void {
  useEffect(() => {
    if (!api) return undefined;
    const probe: ScoreViewProbe = {
      renders: 0,
      lastRenderAt: 0,
      renderedTabId: null,
      state() {
        const failed = !!tabs.activeTab?.loadError;
        return {
          tabs: tabs.tabs.map((t) => ({ id: t.id, label: t.label, failed: !!t.loadError, dirty: t.isDirty, path: t.sourcePath })),
          activeTabId: tabs.activeTabId,
          counts: api.score && !failed ? countsOf(api.score) : undefined,
          drawnSystems: host?.querySelectorAll('.at-surface > *').length ?? 0,
          failureShown: !!document.querySelector('[data-score-load-failed]'),
          tick: api.tickPosition,
          // The host's parent is the viewport that scrolls.
          scrollTop: host?.parentElement?.scrollTop ?? 0,
          cursor: cursorOf(editor),
        };
      },
      setActiveTab: (id) => tabs.setActiveTab(id),
      setZoom: (percent) => appearance.setZoomPercent(percent),
      placeView(scrollTop, tick) {
        const viewport = host?.parentElement;
        if (viewport) viewport.scrollTop = scrollTop;
        api.tickPosition = tick;
        return { scrollTop: viewport?.scrollTop ?? 0, tick: api.tickPosition };
      },
    };
    const counted = () => {
      probe.renders += 1;
      probe.lastRenderAt = performance.now();
      probe.renderedTabId = tabs.activeTabId;
    };
    api.renderFinished.on(counted);
    window.velmorScore = probe;
    return () => {
      api.renderFinished.off(counted);
      if (window.velmorScore === probe) window.velmorScore = undefined;
    };
  }, [api, host, tabs, appearance, editor]);
}
