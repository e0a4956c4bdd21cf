// The metronome and count-in settings of the player bar. The engine's metronome always holds them;
// alphaTab's own metronome and count-in stay silent, since the page clicks itself.
import { makeAutoObservable } from 'mobx';
import type { UndoOptions } from '../../app/storeOptions';
import type { PlayerLink } from '../playerLink';
import { METRONOME_MAX_DB, METRONOME_MIN_DB } from '../playerLimits';
import { throttledEngineMetronomeSync } from './engineMetronome';
import type { MetronomeSettings, MetronomeSoundName, MetronomeVolumeMode } from './metronomeSettings';

/** A metronome level on the volume scale, -48 dB to +10 dB. */
export function clampMetronomeGain(level: number): number {
  if (!Number.isFinite(level)) return 1;
  const db = level > 0 ? 20 * Math.log10(level) : METRONOME_MIN_DB;
  return 10 ** (Math.min(METRONOME_MAX_DB, Math.max(METRONOME_MIN_DB, db)) / 20);
}

/** The fields a "player" undo entry keeps of the metronome. */
export type MetronomeUndoFields = Pick<
  MetronomeSettingsStore,
  | 'isCountInActive'
  | 'isMetronomeActive'
  | 'metronomeCountInBars'
  | 'metronomeSound'
  | 'metronomeAccentFirstBeat'
  | 'metronomeAccentVolumeLevel'
  | 'metronomeVolumeLevel'
>;

type Level = 'metronomeAccentVolumeLevel' | 'metronomeVolumeLevel';

export class MetronomeSettingsStore implements MetronomeSettings {
  isMetronomeActive = false;
  isCountInActive = false;
  metronomeCountInBars = 2;
  metronomeSound: MetronomeSoundName | string = 'click';
  metronomeAccentFirstBeat = true;
  metronomeAccentVolumeLevel = 1;
  metronomeVolumeLevel = 1;
  /** A level's value before the drag that is changing it. */
  private readonly levelUndoBaseline: Record<Level, number | null> = { metronomeAccentVolumeLevel: null, metronomeVolumeLevel: null };

  constructor(private readonly link: PlayerLink) {
    makeAutoObservable<MetronomeSettingsStore, 'link'>(this, { link: false }, { autoBind: true });
  }

  get metronomeCountInValue(): string {
    return this.metronomeCountInBars > 0 ? String(this.metronomeCountInBars) : '2';
  }

  setMetronomeEnabled(on: boolean): void {
    this.link.recordChange(() => {
      this.isMetronomeActive = on;
    });
    this.syncMetronomeToApi();
  }

  toggleMetronome(): void {
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('toggleMetronome');
      return;
    }
    this.setMetronomeEnabled(!this.isMetronomeActive);
  }

  applyMetronomeDefault(on: boolean): void {
    this.isMetronomeActive = on;
    this.syncMetronomeToApi();
  }

  setCountInEnabled(on: boolean): void {
    this.link.recordChange(() => {
      this.isCountInActive = on;
    });
    this.syncCountInToApi();
  }

  toggleCountIn(): void {
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('toggleCountIn');
      return;
    }
    this.setCountInEnabled(!this.isCountInActive);
  }

  setMetronomeCountInBars(n: number): void {
    const bars = Number.isFinite(n) ? Math.max(1, Math.floor(n)) : 1;
    this.link.recordChange(() => {
      this.metronomeCountInBars = bars;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeSound(sound: MetronomeSoundName): void {
    this.link.recordChange(() => {
      this.metronomeSound = sound;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeAccentFirstBeat(on: boolean): void {
    this.link.recordChange(() => {
      this.metronomeAccentFirstBeat = on;
    });
    this.syncMetronomeToApi();
  }

  setMetronomeAccentVolumeLevel(level: number, options?: UndoOptions): void {
    this.setLevel('metronomeAccentVolumeLevel', level, options);
  }

  setMetronomeVolumeLevel(level: number, options?: UndoOptions): void {
    this.setLevel('metronomeVolumeLevel', level, options);
  }

  // A drag's steps leave no entry; its commit records one from the value before the drag.
  private setLevel(field: Level, level: number, options?: UndoOptions): void {
    const value = clampMetronomeGain(level);
    if (options?.recordUndo === false) {
      this.levelUndoBaseline[field] ??= this[field];
      this[field] = value;
    } else {
      const baseline = this.levelUndoBaseline[field];
      if (baseline !== null) {
        this[field] = baseline;
        this.levelUndoBaseline[field] = null;
      }
      this.link.recordChange(() => {
        this[field] = value;
      });
    }
    this.syncMetronomeToApi();
  }

  getMetronomeVolumeForBeat(beatInBar: number, mode: MetronomeVolumeMode = 'playback'): number {
    if (mode === 'playback' && !this.isMetronomeActive) return 0;
    return this.metronomeAccentFirstBeat && beatInBar === 0 ? this.metronomeAccentVolumeLevel : this.metronomeVolumeLevel;
  }

  syncMetronomeToApi(): void {
    throttledEngineMetronomeSync(this);
    const api = this.link.api;
    if (api) {
      api.metronomeVolume = 0;
      api.countInVolume = 0;
    }
  }

  syncCountInToApi(): void {
    this.syncMetronomeToApi();
  }

  undoFields(): MetronomeUndoFields {
    return {
      isCountInActive: this.isCountInActive,
      isMetronomeActive: this.isMetronomeActive,
      metronomeCountInBars: this.metronomeCountInBars,
      metronomeSound: this.metronomeSound,
      metronomeAccentFirstBeat: this.metronomeAccentFirstBeat,
      metronomeAccentVolumeLevel: this.metronomeAccentVolumeLevel,
      metronomeVolumeLevel: this.metronomeVolumeLevel,
    };
  }

  applyUndoFields(fields: MetronomeUndoFields): void {
    Object.assign(this, fields);
  }

  /** A floating window shows the main window's switches. */
  applyMirror(fields: Pick<MetronomeUndoFields, 'isMetronomeActive' | 'isCountInActive'>): void {
    this.isMetronomeActive = fields.isMetronomeActive;
    this.isCountInActive = fields.isCountInActive;
  }
}
