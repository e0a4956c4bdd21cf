import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PlayerMode, Settings, type model } from '@coderline/alphatab';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { TrackFxPanelStore } from '../../mixer/TrackFxPanelStore';
import { TrackListStore } from '../../mixer/TrackListStore';
import { FALLBACK_ENGINE_MODE, type EngineModeInfo } from '../engineMode';
import { getEngineTicksPerQuarter, isEnginePlaybackActive, markEngineSchedulesStale, setEnginePlaybackActive } from './engineFlags';
import { isTimeAxisHandedToEngine, returnTimeAxisToSynth } from './engineMediaHandler';
import {
  attachEnginePlayback,
  forgetEngineStartsForTests,
  forgetHeldSchedules,
  startEnginePlayback,
  watchScoreForEngineSchedules,
  type ScheduleWatchApi,
  type StartApi,
  type StartPlayer,
} from './enginePlayback';
import { resetScheduleCache, scheduleGenerationCount } from './scheduleCache';
import { EngineRouting } from './engineRouting';
import { tex } from '../../score/testing/alphaTex';
import { attachEngineProblemNotice, forgetEngineProblemsForTests, type EngineProblemKind } from './engineProblems';
import { ENGINE_STREAM_INTERVAL_MS } from '../../mixer/trackEngine';

const bridge = new RecordedBridge().install();

/** The engine as the desktop answers for it, with the counters the confirmations read. */
class ScriptedEngine {
  generation = 4;
  received = 10;
  queued = 0;
  /** The transport state the stop reply carries (the state before the stop). */
  stateBeforeStop = { playbackState: 'paused', samplePosition: 96000, generation: 4 };
  /** Whether the stop really moves the generation (the engine's stop at 0 does not). */
  stopClears = true;
  /** Whether sent schedules show up in the counters. */
  confirms = true;
  /**
   * A playhead of its own: the stop then follows the engine's rule (stopped at 0 it keeps the
   * generation and the queued events, elsewhere it drops them) and seeks move it.
   */
  transport: { playbackState: string; samplePosition: number } | null = null;
  nextChannel = 1;

  install(): void {
    bridge.on('add_midi_tab_track_channel', () => ({ status: 'ok', data: { channelId: this.nextChannel++ } }));
    bridge.ok('channel_load_instrument', {});
    bridge.ok('ensure_audio_stream_started', {});
    bridge.on('midi_schedule_status', () => ({ status: 'ok', data: { generation: this.generation, queuedEvents: this.queued } }));
    bridge.on('midi_schedule_channel_status', () => ({ status: 'ok', data: { running: true, receivedChunkCount: this.received, droppedChunkCount: 0 } }));
    bridge.on('transport_stop', () => {
      const t = this.transport;
      if (t) {
        const state = { ...t, generation: this.generation };
        if (t.playbackState !== 'stopped' || t.samplePosition !== 0) {
          this.generation += 1;
          this.queued = 0;
        }
        this.transport = { playbackState: 'stopped', samplePosition: 0 };
        return { status: 'ok', data: { queued: true, state } };
      }
      const state = this.stateBeforeStop;
      if (this.stopClears) this.generation += 1;
      return { status: 'ok', data: { queued: true, state } };
    });
    bridge.ok('metronome_configure', {});
    bridge.ok('metronome_set_grid', {});
    bridge.on('send_track_midi_schedule', (a) => {
      const events = (a.events as unknown[]).length;
      if (this.confirms) {
        this.received += 1;
        this.queued += events;
      }
      return { status: 'ok', data: { channelId: a.channelId, eventCount: events, chunkCount: 1 } };
    });
    bridge.ok('transport_set_tempo', { queued: true });
    bridge.on('transport_tick_to_sample', (a) => ({ status: 'ok', data: { samplePosition: Number(a.tickPosition) * 25 } }));
    bridge.on('transport_seek', (a) => {
      if (this.transport) this.transport.samplePosition = Number(a.samplePosition);
      return { status: 'ok', data: { queued: true } };
    });
    bridge.ok('transport_set_loop_range', {});
    bridge.ok('set_channel_mute', {});
    bridge.ok('set_channel_gain', {});
    bridge.ok('set_channel_pan', {});
  }
}

/** alphaTab's API as far as the start touches it; its player turns external-media on updateSettings. */
function scriptedApi(score: model.Score) {
  const output = { handler: null as unknown, positions: [] as number[], updatePosition(ms: number) { this.positions.push(ms); } };
  const api = {
    score,
    playbackSpeed: 1,
    settings: new Settings(),
    player: null as unknown,
    updateSettings() {
      api.player = api.settings.player.playerMode === PlayerMode.EnabledExternalMedia ? { output } : { output: {} };
    },
  };
  return { api: api as unknown as StartApi & typeof api, output };
}

const player: StartPlayer & { speed: number; temp: number } = {
  speed: 1,
  temp: 120,
  isLooping: true,
  playbackRangeStartTick: 960,
  playbackRangeEndTick: 3840,
  isMetronomeActive: false,
  isCountInActive: false,
  metronomeCountInBars: 2,
  metronomeSound: 'click',
  metronomeAccentFirstBeat: true,
  metronomeAccentVolumeLevel: 1,
  metronomeVolumeLevel: 1,
};

const engine = new ScriptedEngine();
let muted: number[] = [];
let unmuted: number[] = [];

function wire(mode: Partial<EngineModeInfo> = { mode: 'force', articulations: 'off' }) {
  const fx = new TrackFxPanelStore();
  fx.attachProjectTabs({ activeTabId: 'tab-1' });
  const routing = new EngineRouting(fx, { engineMode: async () => ({ ...FALLBACK_ENGINE_MODE, ...mode }) });
  const list = new TrackListStore({ trackFx: fx });
  list.setTrackEngine(routing);
  routing.attachTrackList(list);
  list.setTracks([0, 1].map((index) => ({ index, name: `T${index}`, isPercussion: false, midiProgram: 0, isMute: false, isSolo: false, volume: 16, balance: 8 })));
  attachEnginePlayback({
    routing,
    player,
    channelOf: (i) => fx.getChannelId(i),
    setSynthTrackMuted: (_api, position, on) => (on ? muted : unmuted).push(position),
    follower: null as never,
  });
  return { fx, routing };
}

// The engine mode of the upload (articulations) comes from the desktop.
const engineModeReply = { ...FALLBACK_ENGINE_MODE, mode: 'force', articulations: 'off', source: 'test' };

/** The engine-facing commands in the order sent, without the confirmation polls. */
const sequence = () =>
  bridge.commands().filter((c) => !['midi_schedule_status', 'midi_schedule_channel_status', 'get_engine_mode'].includes(c) && !c.startsWith('fs:'));

beforeEach(async () => {
  // A case's last mixer values may still wait in their throttle: they land before this case's record begins.
  await new Promise((resolve) => setTimeout(resolve, ENGINE_STREAM_INTERVAL_MS));
  bridge.reset();
  Object.assign(engine, new ScriptedEngine());
  engine.install();
  bridge.ok('get_engine_mode', engineModeReply);
  Object.assign(player, { speed: 1, temp: 120 });
  muted = [];
  unmuted = [];
  notices.length = 0;
  forgetEngineProblemsForTests();
  setEnginePlaybackActive(false);
  markEngineSchedulesStale();
  vi.spyOn(console, 'warn').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

const notices: Array<[EngineProblemKind, string]> = [];
attachEngineProblemNotice((kind, reason) => notices.push([kind, reason]));

const twoTracks = () => tex('\\track "A" \\instrument 27 3.3.4 5.2.4 \\track "B" \\instrument 33 0.4.4 2.4.4');

describe('the engine playback start', () => {
  it('uploads in order: channels, stream, clear, schedules, tempo, then the seek through the loaded map, hand-over and mixer', async () => {
    wire();
    const { api, output } = scriptedApi(twoTracks());
    expect(await startEnginePlayback(api, 1920)).toBe(true);
    expect(sequence()).toEqual([
      'add_midi_tab_track_channel', 'channel_load_instrument', 'add_midi_tab_track_channel', 'channel_load_instrument',
      'ensure_audio_stream_started', 'transport_stop',
      'metronome_configure', 'metronome_set_grid', 'send_track_midi_schedule', 'send_track_midi_schedule',
      'transport_set_tempo', 'transport_tick_to_sample', 'transport_seek',
      'set_channel_mute', 'set_channel_mute', 'set_channel_gain', 'set_channel_gain', 'set_channel_pan', 'set_channel_pan',
      'transport_set_loop_range',
    ]);
    expect(bridge.callsOf('transport_seek')).toEqual([{ samplePosition: 1920 * 25 }]);
    expect(bridge.callsOf('transport_set_loop_range')).toEqual([{ startTick: 960, endTick: 3840, enabled: true }]);
    expect(isEnginePlaybackActive()).toBe(true);
    expect(getEngineTicksPerQuarter()).toBe(960);
    expect(isTimeAxisHandedToEngine(api)).toBe(true);
    expect(output.handler).not.toBeNull();
    expect(muted).toEqual([0, 1]);
    returnTimeAxisToSynth(api);
  });

  it('a resume without upload costs the stream check, the tick conversion and the seek', async () => {
    wire();
    const { api } = scriptedApi(twoTracks());
    await startEnginePlayback(api, 0);
    bridge.calls.length = 0;
    expect(await startEnginePlayback(api, 480)).toBe(true);
    expect(sequence()).toEqual(['ensure_audio_stream_started', 'transport_tick_to_sample', 'transport_seek']);
    returnTimeAxisToSynth(api);
  });

  it('the speed reaches the engine once: the curve goes unscaled, then the tempo with the speed as scale', async () => {
    wire();
    player.speed = 0.75;
    const { api } = scriptedApi(tex('\\tempo 100 3.3.4 3.3.4'));
    await startEnginePlayback(api, 0);
    const [sent] = bridge.callsOf('send_track_midi_schedule');
    expect(sent.tempoMilliBpm).toBe(100000);
    expect(sent.tempoMilliBpms).toEqual([100000]);
    expect(bridge.callsOf('transport_set_tempo')).toEqual([{ bpm: 90, tempoScale: 0.75 }]);
    returnTimeAxisToSynth(api);
  });

  it.each([
    { name: 'the stream does not start', fail: 'ensure_audio_stream_started' },
    { name: 'the tick conversion fails', fail: 'transport_tick_to_sample' },
    { name: 'the seek fails', fail: 'transport_seek' },
  ])('resolves false when $name', async ({ fail }) => {
    wire();
    bridge.fail(fail, 'engine unreachable');
    const { api } = scriptedApi(twoTracks());
    expect(await startEnginePlayback(api, 0)).toBe(false);
    expect(isEnginePlaybackActive()).toBe(false);
    // alphaTab's own synthesizer plays such a start: its time axis stays with it.
    expect(isTimeAxisHandedToEngine(api)).toBe(false);
    if (fail === 'ensure_audio_stream_started') expect(bridge.callsOf('send_track_midi_schedule')).toEqual([]);
  });

  it('a schedule the engine refuses gives the whole score to alphaTab and says why, once per reason', async () => {
    wire();
    const refusal = 'invalid args `tickPositions` for command `send_track_midi_schedule`: invalid type: floating point `847840.00128`, expected u64';
    bridge.on('send_track_midi_schedule', (a) => {
      if (a.channelId === 2) return { status: 'error', error: { code: 'INT_001', technical_message: refusal } };
      engine.received += 1;
      engine.queued += (a.events as unknown[]).length;
      return { status: 'ok', data: { channelId: a.channelId, eventCount: (a.events as unknown[]).length, chunkCount: 1 } };
    });
    const { api } = scriptedApi(twoTracks());
    for (let start = 0; start < 2; start++) {
      expect(await startEnginePlayback(api, 0)).toBe(false);
      expect(isEnginePlaybackActive()).toBe(false);
      expect(isTimeAxisHandedToEngine(api)).toBe(false);
      expect(bridge.callsOf('transport_seek')).toEqual([]);
    }
    // Each start muted the track the engine took and gave every track its own mute back.
    expect(unmuted).toEqual([0, 1, 0, 1]);
    expect(notices).toEqual([['schedule', `track 2: ${refusal}`]]);
  });

  it('an engine that cannot start leaves the score to alphaTab and says so once', async () => {
    wire();
    bridge.on('add_midi_tab_track_channel', () => ({
      status: 'error',
      error: { code: 'AUD_001', i18n_key: 'error.audio.engine.unavailable', technical_message: 'velmor_engine executable not found' },
    }));
    const { api } = scriptedApi(twoTracks());
    expect(await startEnginePlayback(api, 0)).toBe(false);
    expect(await startEnginePlayback(api, 0)).toBe(false);
    expect(isTimeAxisHandedToEngine(api)).toBe(false);
    expect(muted).toEqual([]);
    expect(notices).toEqual([['unavailable', 'velmor_engine executable not found']]);
  });

  it('mode "off" plays through alphaTab and sends no channel or transport command', async () => {
    wire({ mode: 'off' });
    const { api } = scriptedApi(twoTracks());
    expect(await startEnginePlayback(api, 0)).toBe(false);
    expect(sequence()).toEqual([]);
  });

  it('a track alphaTab put on a synthesizer channel past 15 is sent on a MIDI channel the engine takes', async () => {
    wire();
    const score = tex('3.3.4 5.2.4');
    score.tracks[0].playbackInfo.primaryChannel = 26;
    score.tracks[0].playbackInfo.secondaryChannel = 27;
    const { api } = scriptedApi(score);
    expect(await startEnginePlayback(api, 0)).toBe(true);
    const [sent] = bridge.callsOf('send_track_midi_schedule');
    const channels = new Set((sent.events as Array<{ channel: number }>).map((e) => e.channel));
    expect([...channels]).toEqual([10]);
    returnTimeAxisToSynth(api);
  });

  it('a track without notes is never marked scheduled, so every later start uploads again', async () => {
    wire();
    const { api } = scriptedApi(tex('\\track "A" 3.3.4 \\track "B" r.4'));
    await startEnginePlayback(api, 0);
    expect(bridge.callsOf('send_track_midi_schedule').length).toBe(1);
    bridge.calls.length = 0;
    await startEnginePlayback(api, 0);
    expect(bridge.callsOf('send_track_midi_schedule').length).toBe(1);
    returnTimeAxisToSynth(api);
  });
});

describe('the schedules a start sends', () => {
  function emitter() {
    const listeners = new Set<(value: unknown) => void>();
    return {
      on: (l: (value: unknown) => void) => (listeners.add(l), () => void listeners.delete(l)),
      fire: (value: unknown = null) => [...listeners].forEach((l) => l(value)),
    };
  }

  /** The scripted API with alphaTab's events; a change of player regenerates its MIDI, as alphaTab's does. */
  function watchedApi(score: model.Score) {
    const { api } = scriptedApi(score);
    const events = { scoreLoaded: emitter(), midiLoad: emitter(), renderFinished: emitter(), playerStateChanged: emitter() };
    const switchPlayer = api.updateSettings;
    Object.assign(api, events, {
      updateSettings() {
        switchPlayer();
        events.midiLoad.fire();
      },
    });
    const unwatch = watchScoreForEngineSchedules(api as unknown as ScheduleWatchApi);
    return { api, events, unwatch };
  }

  const stop = () => {
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
  };
  const sentKeys = () =>
    bridge.callsOf('send_track_midi_schedule').map((c) => (c.events as Array<{ status: number; data1: number }>).filter((e) => e.status === 0x90).map((e) => e.data1));

  beforeEach(() => resetScheduleCache());

  it('are built once while the score stays as it is, and again after an edit reloads its MIDI', async () => {
    wire();
    const score = tex('3.3.4 5.3.4 7.3.4');
    const { api, events, unwatch } = watchedApi(score);
    await startEnginePlayback(api, 0);
    const first = sentKeys();
    stop();
    bridge.calls.length = 0;
    // The hand-over's regeneration of alphaTab's MIDI in the first start changed nothing.
    await startEnginePlayback(api, 0);
    expect(scheduleGenerationCount()).toBe(1);
    expect(sentKeys()).toEqual(first);

    score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret = 4;
    events.midiLoad.fire();
    stop();
    bridge.calls.length = 0;
    await startEnginePlayback(api, 0);
    expect(scheduleGenerationCount()).toBe(2);
    expect(sentKeys()).toEqual([[first[0][0] + 1, ...first[0].slice(1)]]);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('are built ahead once a render has finished, so the start generates nothing', async () => {
    vi.useFakeTimers();
    const { fx } = wire();
    const { api, events, unwatch } = watchedApi(twoTracks());
    fx.setChannelId(0, 7);
    fx.setChannelId(1, 8);
    events.renderFinished.fire();
    await vi.runAllTimersAsync();
    expect(scheduleGenerationCount()).toBe(1);
    const run = startEnginePlayback(api, 0);
    await vi.runAllTimersAsync();
    expect(await run).toBe(true);
    expect(scheduleGenerationCount()).toBe(1);
    expect(bridge.callsOf('send_track_midi_schedule').length).toBe(2);
    unwatch();
    returnTimeAxisToSynth(api);
  });
});

describe('the schedules sent ahead of Play', () => {
  beforeEach(() => {
    resetScheduleCache();
    forgetEngineStartsForTests();
  });

  function emitter() {
    const listeners = new Set<(value: unknown) => void>();
    return {
      on: (l: (value: unknown) => void) => (listeners.add(l), () => void listeners.delete(l)),
      fire: (value: unknown = null) => [...listeners].forEach((l) => l(value)),
    };
  }

  /** A score with its channels made (as mode "force" makes them on load), watched as the view does. */
  function idleView(score: model.Score) {
    vi.useFakeTimers();
    const { fx } = wire();
    score.tracks.forEach((t, i) => fx.setChannelId(t.index, 7 + i));
    const { api } = scriptedApi(score);
    const events = { scoreLoaded: emitter(), midiLoad: emitter(), renderFinished: emitter(), playerStateChanged: emitter() };
    Object.assign(api, events);
    const unwatch = watchScoreForEngineSchedules(api as unknown as ScheduleWatchApi);
    const idle = () => vi.runAllTimersAsync();
    const start = async () => {
      const run = startEnginePlayback(api, 0);
      await vi.runAllTimersAsync();
      return run;
    };
    return { api, events, unwatch, idle, start, fx };
  }

  /** A first start (it finds the audio stream running), then a stop: the engine holds nothing. */
  async function playedAndStopped(view: ReturnType<typeof idleView>) {
    expect(await view.start()).toBe(true);
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
    engine.generation += 1;
    engine.queued = 0;
    bridge.calls.length = 0;
    muted = [];
  }
  const sends = () => bridge.callsOf('send_track_midi_schedule');
  const keysSent = () => sends().map((c) => (c.events as Array<{ status: number; data1: number }>).filter((e) => e.status === 0x90).map((e) => e.data1));

  it('go while the transport stands; the start then only starts, and after a stop they go again', async () => {
    const view = idleView(twoTracks());
    const { api, events, unwatch, idle, start } = view;
    await playedAndStopped(view);
    events.playerStateChanged.fire({ state: 0, stopped: true });
    await idle();
    expect(sends().length).toBe(2);
    expect(muted).toEqual([]);
    bridge.calls.length = 0;

    expect(await start()).toBe(true);
    // Mutes, gains and pans the engine already has are not sent again.
    expect(sequence()).toEqual([
      'ensure_audio_stream_started', 'metronome_configure',
      'transport_set_tempo', 'transport_tick_to_sample', 'transport_seek', 'transport_set_loop_range',
    ]);
    expect(isEnginePlaybackActive()).toBe(true);
    expect(getEngineTicksPerQuarter()).toBe(960);
    expect(muted).toEqual([0, 1]);

    // Stop: the engine's stop drops what it held.
    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
    engine.generation += 1;
    engine.queued = 0;
    bridge.calls.length = 0;
    events.playerStateChanged.fire({ state: 0, stopped: true });
    await idle();
    expect(sends().length).toBe(2);
    bridge.calls.length = 0;
    expect(await start()).toBe(true);
    expect(sends()).toEqual([]);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('an edit after they went, or an engine that no longer holds them, makes the start send them itself', async () => {
    const score = tex('3.3.4 5.3.4 7.3.4');
    const view = idleView(score);
    const { api, events, unwatch, idle, start } = view;
    await playedAndStopped(view);
    events.playerStateChanged.fire({ state: 0, stopped: true });
    await idle();
    const ahead = keysSent();
    bridge.calls.length = 0;
    // Played before the page was idle again: the edited notes, not the ones sent ahead.
    score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret = 4;
    events.midiLoad.fire();
    expect(await start()).toBe(true);
    expect(bridge.commands()).toContain('transport_stop');
    expect(keysSent()).toEqual([[ahead[0][0] + 1, ...ahead[0].slice(1)]]);

    setEnginePlaybackActive(false);
    markEngineSchedulesStale();
    events.playerStateChanged.fire({ state: 0, stopped: true });
    await idle();
    engine.queued = 0;
    bridge.calls.length = 0;
    expect(await start()).toBe(true);
    expect(keysSent()).toEqual([[ahead[0][0] + 1, ...ahead[0].slice(1)]]);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('a new engine in place of the old one holds none of them, even with the same counters and channel ids', async () => {
    const view = idleView(twoTracks());
    const { api, events, unwatch, idle, start } = view;
    await playedAndStopped(view);
    events.playerStateChanged.fire({ state: 0, stopped: true });
    await idle();
    expect(sends().length).toBe(2);
    bridge.calls.length = 0;
    // The replacement: the page forgets what it sent; the new engine happens to answer as the old did.
    forgetHeldSchedules();
    expect(await start()).toBe(true);
    expect(sends().length).toBe(2);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('go before the first Play with the mixer values and the time axis, so the first start only starts', async () => {
    const { api, events, unwatch, idle, start } = idleView(twoTracks());
    events.renderFinished.fire();
    await idle();
    expect(sends().length).toBe(2);
    expect(bridge.callsOf('set_channel_mute')).toEqual([{ channelId: 7, muted: false }, { channelId: 8, muted: false }]);
    expect(bridge.callsOf('set_channel_gain')).toEqual([{ channelId: 7, gain: 1 }, { channelId: 8, gain: 1 }]);
    expect(bridge.callsOf('set_channel_pan')).toEqual([{ channelId: 7, pan: 0 }, { channelId: 8, pan: 0 }]);
    expect(isTimeAxisHandedToEngine(api)).toBe(true);
    expect(muted).toEqual([]);
    bridge.calls.length = 0;

    expect(await start()).toBe(true);
    expect(sequence()).toEqual([
      'ensure_audio_stream_started', 'metronome_configure',
      'transport_set_tempo', 'transport_tick_to_sample', 'transport_seek', 'transport_set_loop_range',
    ]);
    expect(muted).toEqual([0, 1]);
    expect(isEnginePlaybackActive()).toBe(true);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('a second upload while the transport stands at 0 replaces the first instead of adding to it', async () => {
    engine.transport = { playbackState: 'stopped', samplePosition: 0 };
    const score = tex('3.3.4 5.3.4 7.3.4');
    const { api, events, unwatch, idle, start } = idleView(score);
    events.renderFinished.fire();
    await idle();
    const once = engine.queued;
    expect(once).toBeGreaterThan(0);
    expect(bridge.callsOf('transport_seek')).toEqual([]);

    // An edit before any Play: the events sent ahead are cleared before the new ones go.
    score.tracks[0].staves[0].bars[0].voices[0].beats[0].notes[0].fret = 4;
    events.midiLoad.fire();
    bridge.calls.length = 0;
    await idle();
    expect(sequence().slice(0, 3)).toEqual(['transport_stop', 'transport_seek', 'transport_stop']);
    expect(bridge.callsOf('transport_seek')).toEqual([{ samplePosition: 1 }]);
    expect(engine.queued).toBe(once);

    bridge.calls.length = 0;
    expect(await start()).toBe(true);
    expect(sends()).toEqual([]);
    expect(engine.queued).toBe(once);
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('go again when a track got another channel since', async () => {
    const view = idleView(twoTracks());
    view.events.renderFinished.fire();
    await view.idle();
    expect(sends().length).toBe(2);
    bridge.calls.length = 0;
    view.events.renderFinished.fire();
    await view.idle();
    expect(sends()).toEqual([]);
    // The engine made the track a new channel (a score operation loaded it again).
    view.fx.setChannelId(0, 42);
    view.events.renderFinished.fire();
    await view.idle();
    expect(sends().map((c) => c.channelId)).toEqual([42, 8]);
    view.unwatch();
    returnTimeAxisToSynth(view.api);
  });

  it('a start does not wait for an upload ahead that has sent nothing yet, and nothing of that upload follows its own', async () => {
    // The engine confirms no clear until the start's own stop.
    let stops = 0;
    bridge.on('transport_stop', () => {
      stops += 1;
      if (stops > 1) engine.generation += 1;
      return { status: 'ok', data: { queued: true, state: { playbackState: 'paused', samplePosition: 96000 } } };
    });
    const { api, events, unwatch } = idleView(twoTracks());
    events.renderFinished.fire();
    for (let i = 0; i < 10 && stops === 0; i++) await vi.advanceTimersByTimeAsync(5);
    expect(stops).toBe(1);
    const begun = Date.now();
    const run = startEnginePlayback(api, 0);
    let result: boolean | undefined;
    void run.then((r) => (result = r));
    while (result === undefined && Date.now() - begun < 2000) await vi.advanceTimersByTimeAsync(5);
    expect(result).toBe(true);
    expect(Date.now() - begun).toBeLessThan(100);
    await vi.runAllTimersAsync();
    const commands = sequence();
    expect(sends().length).toBe(2);
    expect(commands.slice(commands.indexOf('send_track_midi_schedule'))).not.toContain('transport_stop');
    expect(console.warn).not.toHaveBeenCalledWith('[engineTrackSync] schedule clear was not confirmed - sending anyway');
    unwatch();
    returnTimeAxisToSynth(api);
  });

  it('an upload ahead that a failing start superseded sends nothing afterwards: the synthesizer keeps the time axis', async () => {
    let release = () => {};
    const answered = new Promise<void>((resolve) => (release = resolve));
    let reads = 0;
    bridge.on('midi_schedule_status', async () => {
      reads += 1;
      if (reads === 1) await answered;
      return { status: 'ok', data: { generation: engine.generation, queuedEvents: engine.queued } };
    });
    const { api, events, unwatch } = idleView(twoTracks());
    events.renderFinished.fire();
    for (let i = 0; i < 20 && reads === 0; i++) await vi.advanceTimersByTimeAsync(5);
    expect(reads).toBe(1);
    bridge.fail('ensure_audio_stream_started', 'no device');
    const run = startEnginePlayback(api, 0);
    await vi.advanceTimersByTimeAsync(20);
    expect(await run).toBe(false);
    release();
    await vi.runAllTimersAsync();
    expect(bridge.commands()).not.toContain('transport_stop');
    expect(sends()).toEqual([]);
    expect(isTimeAxisHandedToEngine(api)).toBe(false);
    unwatch();
  });

  it('a start that finds the upload ahead on its way waits for it and sends nothing again', async () => {
    let release = () => {};
    const delivered = new Promise<void>((resolve) => (release = resolve));
    bridge.on('send_track_midi_schedule', async (a) => {
      await delivered;
      const events = (a.events as unknown[]).length;
      engine.received += 1;
      engine.queued += events;
      return { status: 'ok', data: { channelId: a.channelId, eventCount: events, chunkCount: 1 } };
    });
    const { api, events, unwatch } = idleView(twoTracks());
    events.renderFinished.fire();
    for (let i = 0; i < 20 && sends().length < 2; i++) await vi.advanceTimersByTimeAsync(5);
    expect(sends().length).toBe(2);
    const run = startEnginePlayback(api, 0);
    await vi.advanceTimersByTimeAsync(20);
    release();
    await vi.runAllTimersAsync();
    expect(await run).toBe(true);
    expect(sends().length).toBe(2);
    expect(bridge.callsOf('transport_stop').length).toBe(1);
    expect(isTimeAxisHandedToEngine(api)).toBe(true);
    unwatch();
    returnTimeAxisToSynth(api);
  });
});

describe('the waits of an uploading start', () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });

  async function startTimed(): Promise<{ result: boolean; elapsed: number }> {
    wire();
    const { api } = scriptedApi(twoTracks());
    const begun = Date.now();
    const run = startEnginePlayback(api, 0);
    let result: boolean | undefined;
    void run.then((r) => (result = r));
    for (let i = 0; i < 400 && result === undefined; i++) await vi.advanceTimersByTimeAsync(5);
    returnTimeAxisToSynth(api);
    return { result: result as boolean, elapsed: Date.now() - begun };
  }

  it('goes on at once when the stop reply shows the transport stopped at 0', async () => {
    engine.stateBeforeStop = { playbackState: 'stopped', samplePosition: 0, generation: 4 };
    engine.stopClears = false;
    const { result, elapsed } = await startTimed();
    expect(result).toBe(true);
    expect(elapsed).toBeLessThan(50);
    expect(console.warn).not.toHaveBeenCalledWith('[engineTrackSync] schedule clear was not confirmed - sending anyway');
  });

  it('goes on as soon as the generation moves', async () => {
    const { elapsed } = await startTimed();
    expect(elapsed).toBeLessThan(50);
  });

  it('waits at most 1000 ms for a clear that never shows, then warns and uploads', async () => {
    engine.stopClears = false;
    const { result, elapsed } = await startTimed();
    expect(result).toBe(true);
    expect(elapsed).toBeGreaterThanOrEqual(1000);
    expect(elapsed).toBeLessThan(1100);
    expect(console.warn).toHaveBeenCalledWith('[engineTrackSync] schedule clear was not confirmed - sending anyway');
    expect(bridge.callsOf('send_track_midi_schedule').length).toBe(2);
  });

  it('waits 300 ms each for delivery and merge that never confirm, warning for both', async () => {
    engine.confirms = false;
    const { result, elapsed } = await startTimed();
    expect(result).toBe(true);
    expect(elapsed).toBeGreaterThanOrEqual(600);
    expect(elapsed).toBeLessThan(700);
    expect(console.warn).toHaveBeenCalledWith('[engineTrackSync] MIDI schedule delivery confirmation timed out - starting playback anyway');
    expect(console.warn).toHaveBeenCalledWith('[engineTrackSync] MIDI schedule merge confirmation timed out - starting playback anyway');
  });
});
