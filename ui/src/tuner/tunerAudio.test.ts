import { describe, expect, it } from 'vitest';
import { wireLowpass } from './tunerAudio';

// Nodes that remember what they feed.
function node(name: string) {
  const outputs: string[] = [];
  return {
    name,
    outputs,
    frequency: { value: 0 },
    connect(target: { name: string }) {
      outputs.push(target.name);
    },
    disconnect() {
      outputs.length = 0;
    },
  };
}

describe('the low-pass in front of the analyser', () => {
  it.each([
    { cutoff: 350, source: ['lowpass'], lowpass: ['analyser'], frequency: 350 },
    // 0 is "off": a biquad low-pass at 0 Hz would pass nothing.
    { cutoff: 0, source: ['analyser'], lowpass: [], frequency: 0 },
  ])('at $cutoff Hz', ({ cutoff, source, lowpass, frequency }) => {
    const graph = { source: node('source'), lowpassNode: node('lowpass'), analyser: node('analyser') };
    graph.source.connect(graph.lowpassNode);
    graph.lowpassNode.connect(graph.analyser);
    wireLowpass(graph as never, cutoff);
    expect(graph.source.outputs).toEqual(source);
    expect(graph.lowpassNode.outputs).toEqual(lowpass);
    if (cutoff > 0) expect(graph.lowpassNode.frequency.value).toBe(frequency);
  });
});
