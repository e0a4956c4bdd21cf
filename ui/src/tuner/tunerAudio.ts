// The microphone graph: capture -> low-pass -> analyser, with nothing connected to the output
// (the tuner only listens).
import { PitchDetector } from 'pitchy';
import { nearestBufferSize, type TunerConfig } from './tunerConfig';
import type { PitchFinder } from './pitchDetection';

export interface TunerAudioGraph {
  audioContext: AudioContext;
  stream: MediaStream;
  source: MediaStreamAudioSourceNode;
  analyser: AnalyserNode;
  lowpassNode: BiquadFilterNode;
  detector: PitchFinder;
  inputBuffer: Float32Array;
  freqBuffer: Float32Array;
}

const LOWPASS_Q = 0.7;

type AudioContextType = typeof AudioContext;

function audioContextType(): AudioContextType | undefined {
  if (typeof window === 'undefined') return undefined;
  const w = window as unknown as { AudioContext?: AudioContextType; webkitAudioContext?: AudioContextType };
  return w.AudioContext ?? w.webkitAudioContext;
}

function detectorFor(size: number): { detector: PitchFinder; inputBuffer: Float32Array; freqBuffer: Float32Array } {
  return {
    detector: PitchDetector.forFloat32Array(size),
    inputBuffer: new Float32Array(size),
    freqBuffer: new Float32Array(size / 2),
  };
}

/**
 * A cutoff of 0 means the filter is off: the source feeds the analyser directly. A biquad
 * low-pass at 0 Hz would pass nothing at all and the tuner would hear silence.
 */
export function wireLowpass(graph: Pick<TunerAudioGraph, 'source' | 'lowpassNode' | 'analyser'>, frequency: number): void {
  const { source, lowpassNode, analyser } = graph;
  try { source.disconnect(); } catch { /* not connected */ }
  try { lowpassNode.disconnect(); } catch { /* not connected */ }
  if (frequency > 0) {
    lowpassNode.frequency.value = frequency;
    source.connect(lowpassNode);
    lowpassNode.connect(analyser);
  } else {
    source.connect(analyser);
  }
}

export async function startTunerAudio(config: TunerConfig, deviceId?: string): Promise<TunerAudioGraph> {
  const Context = audioContextType();
  if (!Context) throw new Error('AudioContext not supported');
  const audioContext = new Context();
  let stream: MediaStream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: {
        echoCancellation: false,
        noiseSuppression: false,
        autoGainControl: false,
        ...(deviceId ? { deviceId: { exact: deviceId } } : {}),
      },
    });
  } catch (error) {
    void audioContext.close().catch(() => {});
    throw error;
  }
  const source = audioContext.createMediaStreamSource(stream);
  const lowpassNode = audioContext.createBiquadFilter();
  lowpassNode.type = 'lowpass';
  lowpassNode.Q.value = LOWPASS_Q;
  const analyser = audioContext.createAnalyser();
  const size = nearestBufferSize(config.bufferSize);
  analyser.fftSize = size;
  wireLowpass({ source, lowpassNode, analyser }, config.lowpassFreq);
  return { audioContext, stream, source, analyser, lowpassNode, ...detectorFor(analyser.fftSize) };
}

export function stopTunerAudio(graph: TunerAudioGraph | undefined): void {
  if (!graph) return;
  try { graph.source.disconnect(); } catch { /* already gone */ }
  try { graph.lowpassNode.disconnect(); } catch { /* already gone */ }
  for (const track of graph.stream.getTracks()) track.stop();
  void graph.audioContext.close().catch(() => {});
}

export function rebuildTunerDetector(
  graph: TunerAudioGraph,
  config: TunerConfig,
): Pick<TunerAudioGraph, 'detector' | 'inputBuffer' | 'freqBuffer'> {
  graph.analyser.fftSize = nearestBufferSize(config.bufferSize);
  const fresh = detectorFor(graph.analyser.fftSize);
  Object.assign(graph, fresh);
  return fresh;
}

/** A running filter's cutoff changed by the developer field or a reset. */
export function setTunerLowpass(graph: TunerAudioGraph, frequency: number): void {
  wireLowpass(graph, frequency);
}
