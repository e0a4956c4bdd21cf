import { createContext, useContext } from 'react';
import { useRootStore } from '../app/rootStoreContext';
import type { AppearanceStore } from './AppearanceStore';
import type { ProjectTabsStore } from './ProjectTabsStore';
import type { EditorStore } from './editing/EditorStore';
import type { PlaybackSyncStore } from '../tools/PlaybackSyncStore';
import type { FretboardStore } from '../tools/FretboardStore';
import type { PianoRollStore } from '../tools/PianoRollStore';

// The stores the score view drives. The tab and zoom stores are this folder's own; the others are
// reached by the member names the root store gives them and called only where they offer the
// operation, since several of them are still the least the root store needs.
type Loose = Record<string, unknown> | undefined;

export interface ScoreViewRoot {
  projectTabs: ProjectTabsStore;
  appearance: AppearanceStore;
  playerBar?: Loose;
  trackList?: Loose;
  panelFlags?: Loose;
  mixerMeter?: Loose;
  editor?: EditorStore;
  percussion?: Loose;
  playbackSync?: PlaybackSyncStore;
  fretboard?: FretboardStore;
  pianoRoll?: PianoRollStore;
  undoRedo?: Loose;
  undoRedoRecorder?: unknown;
  restorePendingTabViewState?: () => void;
  captureActiveTabScoreBaselineIfPending?: () => void;
}

export const ScoreViewRootContext = createContext<ScoreViewRoot | null>(null);

export function useScoreViewRoot(): ScoreViewRoot {
  const given = useContext(ScoreViewRootContext);
  const root = useRootStore() as unknown as ScoreViewRoot;
  return given ?? root;
}

// Calls store.name(...args) when the store has such an operation; gives its result.
export function callOn(store: Loose | unknown, name: string, ...args: unknown[]): unknown {
  const target = store as Record<string, unknown> | undefined;
  const fn = target?.[name];
  return typeof fn === 'function' ? (fn as (...a: unknown[]) => unknown).apply(target, args) : undefined;
}

export function readOn<T>(store: Loose | unknown, name: string, fallback: T): T {
  const value = (store as Record<string, unknown> | undefined)?.[name];
  return value === undefined ? fallback : (value as T);
}
