// alphaTab's audio-worklet output makes its buffer source at once when the synthesizer asks it to
// play, but connects and starts that source only once the worklet module has loaded. A pause that
// arrives in between (Play and Pause in quick succession, an audition cut short by the next edit)
// stopped a source that was never started, which throws ("cannot call stop without calling start
// first"), and the pending start then went on with a source the pause had taken away.
//
// The guard keeps the source of a play in flight: a pause then only cancels its start, and the start
// leaves the source unstarted and takes down what the load set up; a play while one is in flight
// starts that one again. A load that fails leaves its source unstarted, and the pause after it
// takes that source away without stopping it. A pause of a started source, and every play with no
// load in flight, are alphaTab's own.
import * as alphaTab from '@coderline/alphatab';

interface SourceLike {
  start(...args: unknown[]): void;
  disconnect(): void;
}

interface WorkletOutput {
  source: SourceLike | null;
  context: { audioWorklet?: { addModule(...args: unknown[]): Promise<void> } } | null;
  _pendingEvents?: unknown[];
  play(): void;
  pause(): void;
}

interface OutputClass {
  prototype: WorkletOutput;
}

interface InFlight {
  source: SourceLike;
  playing: boolean;
}

const inFlight = new WeakMap<WorkletOutput, InFlight>();
// Sources a play made that have not been started: a failed module load leaves its source so.
const unstarted = new WeakSet<SourceLike>();
const guardedClasses = new WeakSet<object>();
// The module load each audio worklet was last asked for.
const lastLoads = new WeakMap<object, Promise<void>>();

function watchModuleLoads(output: WorkletOutput): void {
  const worklet = output.context?.audioWorklet;
  if (!worklet || lastLoads.has(worklet)) return;
  const load = worklet.addModule.bind(worklet);
  lastLoads.set(worklet, Promise.resolve());
  worklet.addModule = (...args: unknown[]) => {
    const loading = load(...args);
    lastLoads.set(worklet, loading);
    return loading;
  };
}

export function guardWorkletOutputStart(outputClass: OutputClass | undefined = workletOutputClass()): void {
  if (!outputClass || guardedClasses.has(outputClass)) return;
  const proto = outputClass.prototype;
  const play = proto.play;
  const pause = proto.pause;
  if (typeof play !== 'function' || typeof pause !== 'function') return;
  guardedClasses.add(outputClass);

  proto.play = function guardedPlay(this: WorkletOutput) {
    const pending = inFlight.get(this);
    if (pending) {
      // The load in flight starts the source it made; what was queued for the play before is
      // dropped, as alphaTab's own play drops it.
      pending.playing = true;
      this._pendingEvents = undefined;
      return;
    }
    watchModuleLoads(this);
    play.call(this);
    const source = this.source;
    if (!source) return;
    const flight: InFlight = { source, playing: true };
    inFlight.set(this, flight);
    unstarted.add(source);
    const end = () => {
      if (inFlight.get(this) === flight) inFlight.delete(this);
    };
    // A load that fails ends the play in flight (alphaTab only logs it): the next play tries again.
    const worklet = this.context?.audioWorklet;
    lastLoads.get(worklet ?? {})?.catch(end);
    const start = source.start;
    source.start = (...args: unknown[]) => {
      source.start = start;
      end();
      if (flight.playing) {
        start.apply(source, args);
        unstarted.delete(source);
        return;
      }
      // Paused while the module loaded: the source stays unstarted, and once the load has connected
      // its worklet, that is taken down as a pause does.
      queueMicrotask(() => {
        if (this.source !== source) return;
        source.disconnect();
        this.source = null;
        pause.call(this);
      });
    };
  };

  proto.pause = function guardedPause(this: WorkletOutput) {
    const pending = inFlight.get(this);
    if (pending && this.source === pending.source) {
      pending.playing = false;
      this._pendingEvents = undefined;
      return;
    }
    // A source whose load failed was never started, and stopping it throws: it is only taken away.
    const source = this.source;
    if (source && unstarted.has(source)) {
      source.disconnect();
      this.source = null;
    }
    pause.call(this);
  };
}

function workletOutputClass(): OutputClass | undefined {
  const synth = alphaTab.synth as unknown as { AlphaSynthAudioWorkletOutput?: OutputClass };
  return synth.AlphaSynthAudioWorkletOutput;
}
