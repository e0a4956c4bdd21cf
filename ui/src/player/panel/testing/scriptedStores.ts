// Test support: observable stand-ins for the player panel's stores that apply the simple effects of each
// operation and record every call, so a test can check both what the panel shows and what it asked for.
import { makeAutoObservable } from 'mobx';
import type { PanelTogglesView, PlayerBarView, PlayerPanelStores, TunerWindowControl } from '../panelStores';

export type Call = [name: string, ...args: unknown[]];
type Options = { recordUndo?: boolean };

class ScriptedPlayerBar implements PlayerBarView {
  canControlPlayback = true;
  isPlaying = false;
  isLooping = false;
  isMetronomeActive = false;
  isCountInActive = false;
  speed = 1;
  temp = 100;
  masterVolume = 1;
  timeSignature = '4/4';
  currentBar = 1;
  currentBeat = 1;
  metronomeCountInBars = 2;
  metronomeSound = 'click';
  metronomeAccentFirstBeat = true;
  metronomeAccentVolumeLevel = 1;
  metronomeVolumeLevel = 1;

  constructor(private readonly calls: Call[], fields: Partial<ScriptedPlayerBar>) {
    Object.assign(this, fields);
    // The call log is the test's own array; MobX must not swap it for an observable copy.
    makeAutoObservable<this, 'calls'>(this, { calls: false }, { autoBind: true });
  }

  get metronomeCountInValue() {
    return this.metronomeCountInBars > 0 ? String(this.metronomeCountInBars) : '2';
  }

  private record(name: string, ...args: unknown[]) {
    this.calls.push([name, ...args.filter((a) => a !== undefined)]);
  }

  togglePlayPause() { this.record('togglePlayPause'); }
  stop() { this.record('stop'); }
  previousBar() { this.record('previousBar'); }
  toggleLoop() { this.record('toggleLoop'); }
  toggleMetronome() { this.record('toggleMetronome'); }
  toggleCountIn() { this.record('toggleCountIn'); }
  setTemp(bpm: number) { this.record('setTemp', bpm); this.temp = bpm; }
  setSpeed(speed: number) { this.record('setSpeed', speed); this.speed = speed; }
  setMasterVolume(volume: number, options?: Options) { this.record('setMasterVolume', volume, options); this.masterVolume = volume; }
  setMetronomeEnabled(on: boolean) { this.record('setMetronomeEnabled', on); this.isMetronomeActive = on; }
  setCountInEnabled(on: boolean) { this.record('setCountInEnabled', on); this.isCountInActive = on; }
  setMetronomeCountInBars(bars: number) { this.record('setMetronomeCountInBars', bars); this.metronomeCountInBars = bars; }
  setMetronomeSound(sound: 'click' | 'bell') { this.record('setMetronomeSound', sound); this.metronomeSound = sound; }
  setMetronomeAccentFirstBeat(on: boolean) { this.record('setMetronomeAccentFirstBeat', on); this.metronomeAccentFirstBeat = on; }
  setMetronomeAccentVolumeLevel(level: number, options?: Options) {
    this.record('setMetronomeAccentVolumeLevel', level, options);
    this.metronomeAccentVolumeLevel = level;
  }
  setMetronomeVolumeLevel(level: number, options?: Options) {
    this.record('setMetronomeVolumeLevel', level, options);
    this.metronomeVolumeLevel = level;
  }
}

export function scriptedStores(fields: Partial<ScriptedPlayerBar> = {}) {
  const calls: Call[] = [];
  const playerBar = new ScriptedPlayerBar(calls, fields);
  const panelFlags: PanelTogglesView = makeAutoObservable(
    {
      isMixer: false as boolean,
      isLibrary: false as boolean,
      isEditToolsActive: false as boolean,
      setIsMixer(value: boolean) { calls.push(['setIsMixer', value]); this.isMixer = value; },
      setIsLibrary(value: boolean) { calls.push(['setIsLibrary', value]); this.isLibrary = value; },
    },
    {},
    { autoBind: true },
  );
  const tuner: TunerWindowControl = makeAutoObservable(
    { isOpen: false as boolean, toggle() { calls.push(['toggleTuner']); this.isOpen = !this.isOpen; } },
    {},
    { autoBind: true },
  );
  const stores: PlayerPanelStores = { playerBar, panelFlags, tuner };
  return { stores, playerBar, calls };
}
