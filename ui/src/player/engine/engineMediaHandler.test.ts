import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { importer, PlayerMode, Settings } from '@coderline/alphatab';
import { RecordedBridge } from '../../native/testing/RecordedBridge';
import { setEnginePlaybackActive } from './engineFlags';
import {
  engineMediaSeeksSuppressed,
  externalMediaTimeForEngine,
  handTimeAxisToEngine,
  isTimeAxisHandedToEngine,
  returnTimeAxisToSynth,
  suppressEngineMediaSeeks,
  updateExternalMediaPosition,
  type EngineMediaHandler,
  type HandoverApi,
} from './engineMediaHandler';

const bridge = new RecordedBridge().install();

function handedApi(tempo = 90) {
  const output = { handler: null as EngineMediaHandler | null, updatePosition: vi.fn() };
  const score = importer.ScoreLoader.loadAlphaTex(`\\tempo ${tempo} 3.3.4 3.3.4`, new Settings());
  const api = {
    score,
    playbackSpeed: 1,
    settings: new Settings(),
    player: null as unknown,
    updateSettings() {
      api.player = api.settings.player.playerMode === PlayerMode.EnabledExternalMedia ? { output } : { output: {} };
    },
  };
  expect(handTimeAxisToEngine(api as unknown as HandoverApi, () => 960)).toBe(true);
  return { api, output, handler: () => output.handler as EngineMediaHandler };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
  bridge.reset();
  bridge.ok('transport_seek', { queued: true });
  bridge.on('transport_tick_to_sample', (a) => ({ status: 'ok', data: { samplePosition: Number(a.tickPosition) * 25 } }));
  bridge.ok('transport_pause', { queued: true });
});

afterEach(() => {
  vi.useRealTimers();
  setEnginePlaybackActive(false);
});

describe("alphaTab's time axis on the engine", () => {
  it('the handed API follows the given positions; leaving puts the synthesizer back', () => {
    const { api, output } = handedApi();
    updateExternalMediaPosition(api, 1234, 48000);
    expect(output.updatePosition).toHaveBeenCalledWith(1234);
    updateExternalMediaPosition({}, 99, 48000);
    expect(output.updatePosition).toHaveBeenCalledTimes(1);
    returnTimeAxisToSynth(api as unknown as HandoverApi);
    expect(isTimeAxisHandedToEngine(api)).toBe(false);
    expect(api.settings.player.playerMode).toBe(PlayerMode.EnabledSynthesizer);
  });

  it('a player that does not switch to an external-media output is not handed', () => {
    const api = { score: null, playbackSpeed: 1, settings: new Settings(), player: { output: {} }, updateSettings() {} };
    expect(handTimeAxisToEngine(api as unknown as HandoverApi, () => 960)).toBe(false);
    expect(isTimeAxisHandedToEngine(api)).toBe(false);
  });

  it('ignores seeks within 400 ms of play or a speed change and within 120 ms of the last engine position', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
    const { api, handler } = handedApi();
    updateExternalMediaPosition(api, 2000, 48000);
    suppressEngineMediaSeeks();
    handler().seekTo(8000);
    await vi.advanceTimersByTimeAsync(399);
    handler().seekTo(8000);
    await vi.advanceTimersByTimeAsync(2);
    handler().seekTo(2100);
    expect(bridge.callsOf('transport_seek')).toEqual([]);
    handler().seekTo(8000);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.callsOf('transport_seek')).toEqual([{ samplePosition: 384000 }]);
    returnTimeAxisToSynth(api as unknown as HandoverApi);
  });

  it("a hand-over holds back alphaTab's seek reports for 400 ms: its new player reports its start as seeks", async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
    await vi.advanceTimersByTimeAsync(1000);
    expect(engineMediaSeeksSuppressed()).toBe(false);
    const { api } = handedApi();
    expect(engineMediaSeeksSuppressed()).toBe(true);
    await vi.advanceTimersByTimeAsync(401);
    expect(engineMediaSeeksSuppressed()).toBe(false);
    returnTimeAxisToSynth(api as unknown as HandoverApi);
  });

  it('before a snapshot gave a sample rate, a seek goes through the initial tempo and the engine tick conversion', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date', 'performance'] });
    const { api, handler } = handedApi(90);
    await vi.advanceTimersByTimeAsync(401);
    vi.useRealTimers();
    // 2000 ms at 90 BPM and 960 ticks per quarter is tick 2880.
    handler().seekTo(2000);
    await vi.waitFor(() => expect(bridge.callsOf('transport_seek')).toEqual([{ samplePosition: 2880 * 25 }]));
    expect(bridge.callsOf('transport_tick_to_sample')).toEqual([{ tickPosition: 2880 }]);
    returnTimeAxisToSynth(api as unknown as HandoverApi);
  });

  it('pause on the output pauses the engine', async () => {
    const { api, handler } = handedApi();
    handler().pause();
    await settle();
    expect(bridge.commands()).toContain('transport_pause');
    returnTimeAxisToSynth(api as unknown as HandoverApi);
  });
});

describe('with sync points (alphaTab reads external time as backing-track time)', () => {
  /** A two-bar score and alphaTab's sequencer as an external-media player holds it. */
  function withSequencer(syncPoints: boolean) {
    const score = importer.ScoreLoader.loadAlphaTex('\\tempo 120 3.3.4 3.3.4 3.3.4 3.3.4 | 3.3.1', new Settings());
    if (syncPoints) score.masterBars[1].syncPoints = [{} as never];
    const sequencer = {
      currentEndTime: 4000,
      _mainState: { syncPoints: syncPoints ? [{ synthTime: 2000, syncTime: 2500, synthBpm: 120, syncBpm: 100 }] : [] },
      mainTickPositionToTimePosition: (tick: number) => (tick / 960) * 500,
      mainTimePositionToBackingTrack: (ms: number, length: number) => (ms <= 2000 ? ms * 1.25 : 2500 + ((ms - 2000) / 2000) * (length - 2500)),
    };
    return { score, playbackSpeed: 1, settings: new Settings(), updateSettings() {}, player: { instance: { sequencer }, output: {} } } as unknown as HandoverApi;
  }

  it.each([
    { name: 'without sync points: the played length, and the engine sample time as is', sync: false, duration: 4000, at: 1000 },
    // 2000 ms of score after the last sync point at 120 instead of 100 BPM take 2400 ms of backing track.
    { name: 'with sync points: the length and the tick in backing-track time', sync: true, duration: 4900, at: 1250 },
  ])('$name', ({ sync, duration, at }) => {
    const api = withSequencer(sync);
    const handler = (() => {
      const output = { handler: null as EngineMediaHandler | null, updatePosition: () => {} };
      (api as unknown as { player: unknown }).player = { instance: (api as unknown as { player: { instance: unknown } }).player.instance, output };
      (api as unknown as { updateSettings(): void }).updateSettings = () => {};
      handTimeAxisToEngine(api, () => 960);
      return output.handler as EngineMediaHandler;
    })();
    expect(handler.backingTrackDuration).toBe(duration);
    expect(handler.backingTrackDuration).not.toBe(api.score!.masterBars.length * 4000);
    expect(externalMediaTimeForEngine(api, 1920, 1000)).toBe(at);
    returnTimeAxisToSynth(api);
  });
});
