import { useEffect } from 'react';
import type * as alphaTab from '@coderline/alphatab';
import type { ProjectTabsStore } from './ProjectTabsStore';
import { openScoreFromPath } from './openingFlows';
import { writeActiveTabFile } from './saveFlows';
import { exportScoreToGp7, type ScoreViewApi } from './scoreView';
import { fileNameOfPath } from './paths';
import type { AppearanceStore } from './AppearanceStore';
import type { ScoreUserSettings } from './shellSeams';

// What end-to-end runs and the open-time benchmark read of the score view in the real web view:
// renders counted by kind, what the instance holds, and the file operations without their dialogs.
export interface ScoreViewProbe {
  renders: number;
  lastRenderAt: number;
  // The tab that was active when the last render finished.
  renderedTabId: string | null;
  openPath(path: string): Promise<{ ok: boolean; error?: string }>;
  saveActiveTabTo(path: string): Promise<{ ok: boolean; error?: string }>;
  state(): {
    tabs: Array<{ id: string; label: string; failed: boolean; dirty: boolean; path?: string }>;
    activeTabId: string | null;
    counts?: { tracks: number; masterBars: number; notes: number };
    drawnSystems: number;
    failureShown: boolean;
    tick: number;
    scrollTop: number;
  };
  setActiveTab(id: string): void;
  addEmptyTab(title: string): string;
  closeTab(id: string): void;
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

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

export function useScoreViewProbe(
  api: alphaTab.AlphaTabApi | null,
  host: HTMLElement | null,
  tabs: ProjectTabsStore,
  appearance: AppearanceStore,
  userSettings: ScoreUserSettings,
): void {
  useEffect(() => {
    if (!api) return undefined;
    const probe: ScoreViewProbe = {
      renders: 0,
      lastRenderAt: 0,
      renderedTabId: null,
      async openPath(path) {
        try {
          await openScoreFromPath(path, fileNameOfPath(path), tabs, userSettings);
          return { ok: true };
        } catch (e) {
          return { ok: false, error: message(e) };
        }
      },
      async saveActiveTabTo(path) {
        const bytes = exportScoreToGp7(api as unknown as ScoreViewApi);
        if (!bytes) return { ok: false, error: 'no score' };
        try {
          await writeActiveTabFile(tabs, userSettings, path, bytes);
          return { ok: true };
        } catch (e) {
          return { ok: false, error: message(e) };
        }
      },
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
        };
      },
      setActiveTab: (id) => tabs.setActiveTab(id),
      addEmptyTab: (title) => tabs.addEmptyTab(title),
      closeTab: (id) => tabs.closeTab(id),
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
  }, [api, host, tabs, appearance, userSettings]);
}
