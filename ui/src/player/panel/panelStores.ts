// What the player panel reads and calls of its stores. The panel is written against these shapes so
// that a floating window's mirrored stores and a test's scripted ones serve as well as the main window's.
import { createContext, useContext } from 'react';
import { useRootStore } from '../../app/rootStoreContext';
import type { MetronomeSoundName } from '../metronome/metronomeSettings';
import { toggleTunerWindow, useTunerWindowOpen } from '../../tuner/tunerWindow';

export interface PlayerBarView {
  readonly canControlPlayback: boolean;
  readonly isPlaying: boolean;
  readonly isLooping: boolean;
  readonly isMetronomeActive: boolean;
  readonly isCountInActive: boolean;
  readonly speed: number;
  readonly temp: number;
  readonly masterVolume: number;
  readonly timeSignature: string;
  readonly currentBar: number;
  readonly currentBeat: number;
  readonly metronomeCountInValue: string;
  readonly metronomeSound: MetronomeSoundName | string;
  readonly metronomeAccentFirstBeat: boolean;
  readonly metronomeAccentVolumeLevel: number;
  readonly metronomeVolumeLevel: number;
  togglePlayPause(): void;
  stop(): void;
  previousBar(): void;
  toggleLoop(): void;
  toggleMetronome(): void;
  toggleCountIn(): void;
  setTemp(bpm: number): void;
  setSpeed(speed: number): void;
  setMasterVolume(volume: number, options?: { recordUndo?: boolean }): void;
  setMetronomeEnabled(on: boolean): void;
  setCountInEnabled(on: boolean): void;
  setMetronomeCountInBars(bars: number): void;
  setMetronomeSound(sound: MetronomeSoundName): void;
  setMetronomeAccentFirstBeat(on: boolean): void;
  setMetronomeAccentVolumeLevel(level: number, options?: { recordUndo?: boolean }): void;
  setMetronomeVolumeLevel(level: number, options?: { recordUndo?: boolean }): void;
}

export interface PanelTogglesView {
  readonly isMixer: boolean;
  readonly isLibrary: boolean;
  readonly isEditToolsActive: boolean;
  setIsMixer(value: boolean): void;
  setIsLibrary(value: boolean): void;
}

export interface TunerWindowControl {
  readonly isOpen: boolean;
  toggle(): void;
}

export interface PlayerPanelStores {
  playerBar: PlayerBarView;
  panelFlags: PanelTogglesView;
  tuner: TunerWindowControl;
}

/** Set by a test or a window that composes the panel itself; otherwise the window's root store serves. */
export const PlayerPanelStoresContext = createContext<PlayerPanelStores | null>(null);

const toggleTuner = () => void toggleTunerWindow();

export function usePlayerPanelStores(): PlayerPanelStores {
  const given = useContext(PlayerPanelStoresContext);
  const root = useRootStore();
  const tunerOpen = useTunerWindowOpen();
  return given ?? { playerBar: root.playerBar, panelFlags: root.panelFlags, tuner: { isOpen: tunerOpen, toggle: toggleTuner } };
}
