// The tempo, the playback speed and the master volume of the player bar. A tempo entered with a
// score open becomes the score's initial tempo marker; the engine follows tempo, speed and volume.
import { makeAutoObservable } from 'mobx';
import type { UndoOptions } from '../../app/storeOptions';
import { markAhaSignal, trackUsageEvent } from '../../app/analytics/usageAnalytics';
import { throttleLatest } from '../../components/throttleLatest';
import { isEnginePlaybackActive, markEngineSchedulesStale } from '../engine/engineFlags';
import { suppressEngineMediaSeeks } from '../engine/engineMediaHandler';
import { throttledEngineMasterGain } from '../engine/masterGain';
import { transportSetTempo } from '../engine/transportBridge';
import type { PlayerLink } from '../playerLink';
import { MASTER_VOLUME_MAX, MASTER_VOLUME_MIN, SLIDER_STORE_THROTTLE_MS, TEMPO_MAX_BPM, TEMPO_MIN_BPM } from '../playerLimits';
import { reloadScoreAfterTempoChange } from './scoreReload';
import { setScoreInitialTempo, tempoAtMasterBar } from './tempoMarkers';

export const clampVolume = (v: number) => (Number.isFinite(v) ? Math.min(MASTER_VOLUME_MAX, Math.max(MASTER_VOLUME_MIN, v)) : 1);

export type TempoVolumeUndoFields = Pick<TempoVolumeStore, 'speed' | 'temp' | 'masterVolume'>;

export class TempoVolumeStore {
  speed = 1;
  temp = 150;
  masterVolume = 1;
  /** The volume before the drag that is changing it. */
  private masterVolumeUndoBaseline: number | null = null;
  private readonly throttledMasterVolumeField = throttleLatest((v: number) => this.applyThrottledMasterVolume(v), SLIDER_STORE_THROTTLE_MS);

  constructor(
    private readonly link: PlayerLink,
    /** Hears every tempo written into the score (the document changed). */
    private readonly scoreTempoCommittedListener: (() => void) | null = null,
  ) {
    makeAutoObservable<TempoVolumeStore, 'link' | 'scoreTempoCommittedListener' | 'throttledMasterVolumeField'>(
      this,
      { link: false, scoreTempoCommittedListener: false, throttledMasterVolumeField: false },
      { autoBind: true },
    );
  }

  setTemp(bpm: number): void {
    if (typeof bpm !== 'number' || !Number.isFinite(bpm)) return;
    const value = Math.min(TEMPO_MAX_BPM, Math.max(TEMPO_MIN_BPM, Math.round(bpm)));
    // A floating window only asks; the main window's snapshot brings the result back.
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('setTemp', { value });
      return;
    }
    this.link.recordChange(() => {
      if (this.link.score) this.commitGlobalScoreTempo(value);
      else this.temp = value;
    });
  }

  commitGlobalScoreTempo(bpm: number): boolean {
    const api = this.link.api;
    const score = api?.score;
    if (!api || !score || !setScoreInitialTempo(score, bpm)) return false;
    reloadScoreAfterTempoChange(api, api.tickPosition);
    this.temp = Math.round(bpm);
    // The engine keeps the tempo map it was given; the next start sends the new one.
    if (isEnginePlaybackActive()) markEngineSchedulesStale();
    this.pushEngineTempo();
    this.scoreTempoCommittedListener?.();
    return true;
  }

  pushEngineTempo(): void {
    if (!isEnginePlaybackActive()) return;
    const bpm = this.temp * this.speed;
    if (Number.isFinite(bpm) && bpm > 0) void transportSetTempo(bpm, this.speed);
  }

  syncDisplayedTempoAtMasterBar(index: number): void {
    const score = this.link.score;
    if (!score) return;
    const tempo = Math.round(tempoAtMasterBar(score, index));
    if (Number.isFinite(tempo) && tempo > 0 && tempo !== this.temp) this.temp = tempo;
  }

  setSpeed(value: number): void {
    const speed = typeof value === 'number' && Number.isFinite(value) ? value : 1;
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('setSpeed', { value: speed });
      return;
    }
    const changed = speed !== this.speed;
    this.link.recordChange(() => {
      this.speed = speed;
      const api = this.link.api;
      if (!api) return;
      suppressEngineMediaSeeks();
      api.playbackSpeed = speed;
      this.pushEngineTempo();
    });
    if (changed && this.link.mayTrackUsage()) {
      trackUsageEvent('speed_changed', { value: speed });
      markAhaSignal('speed');
    }
  }

  setMasterVolume(volume: number, options?: UndoOptions): void {
    const value = clampVolume(volume);
    const recordUndo = options?.recordUndo !== false;
    if (this.link.sendsRemote) {
      this.link.dispatchRemoteAction('setMasterVolume', { value, recordUndo });
      return;
    }
    if (!recordUndo) {
      this.masterVolumeUndoBaseline ??= this.masterVolume;
      this.applyMasterVolume(value);
      this.throttledMasterVolumeField(value);
      return;
    }
    // A drag step still waiting in the throttle must not land after the commit.
    this.throttledMasterVolumeField.cancel();
    const api = this.link.api;
    if (this.masterVolumeUndoBaseline !== null) {
      this.masterVolume = this.masterVolumeUndoBaseline;
      if (api) api.masterVolume = this.masterVolumeUndoBaseline;
      this.masterVolumeUndoBaseline = null;
    }
    this.link.recordChange(() => {
      this.masterVolume = value;
      this.applyMasterVolume(value);
    });
  }

  applyThrottledMasterVolume(value: number): void {
    this.masterVolume = value;
  }

  private applyMasterVolume(value: number): void {
    const api = this.link.api;
    if (api) api.masterVolume = value;
    throttledEngineMasterGain(value);
  }

  /** A volume another side holds (the attached player, the main window's snapshot), clamped. */
  adoptMasterVolume(volume: number): void {
    this.masterVolume = clampVolume(volume);
  }

  undoFields(): TempoVolumeUndoFields {
    return { speed: this.speed, temp: this.temp, masterVolume: this.masterVolume };
  }

  applyUndoFields(fields: TempoVolumeUndoFields): void {
    Object.assign(this, fields);
  }

  /** A floating window shows the main window's values; a volume that is no number is ignored. */
  applyMirror(fields: TempoVolumeUndoFields): void {
    this.speed = fields.speed;
    this.temp = fields.temp;
    if (Number.isFinite(fields.masterVolume)) this.adoptMasterVolume(fields.masterVolume);
  }
}
