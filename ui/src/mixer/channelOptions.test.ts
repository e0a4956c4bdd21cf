import { describe, expect, it } from 'vitest';
import { buildInputChannelOptions, buildOutputChannelOptions, parseInputChannelValue } from './channelOptions';

const ch = (value: string, label: string) => ({ value, label });

describe('channel choices', () => {
  it.each([
    {
      name: 'numbered pair shares its prefix',
      inputs: [ch('0', 'In 1'), ch('1', 'In 2')],
      input: [['m:0', 'In 1'], ['s:0', 'Stereo (In 1/2)'], ['m:1', 'In 2']],
      output: [['s:0', 'Stereo (In 1/2)']],
    },
    {
      name: 'unrelated names',
      inputs: [ch('0', 'Left'), ch('1', 'Right')],
      input: [['m:0', 'Left'], ['s:0', 'Stereo 1/2 (Left / Right)'], ['m:1', 'Right']],
      output: [['s:0', 'Stereo 1/2 (Left / Right)']],
    },
    {
      name: 'blank labels fall back to channel numbers',
      inputs: [ch('2', ''), ch('3', ' ')],
      input: [['m:2', 'Channel 3'], ['s:2', 'Stereo 3/4'], ['m:3', 'Channel 4']],
      output: [['s:2', 'Stereo 3/4']],
    },
    {
      name: 'a gap makes no pair; an odd output stays mono',
      inputs: [ch('0', 'A'), ch('2', 'B'), ch('3', 'C'), ch('4', 'D')],
      input: [['m:0', 'A'], ['m:2', 'B'], ['s:2', 'Stereo 3/4 (B / C)'], ['m:3', 'C'], ['s:3', 'Stereo 4/5 (C / D)'], ['m:4', 'D']],
      output: [['m:0', 'A'], ['s:2', 'Stereo 3/4 (B / C)'], ['m:4', 'D']],
    },
    {
      name: 'inputs 0, 1 and 3 pair only the neighbours',
      inputs: [ch('0', ''), ch('1', ''), ch('3', '')],
      input: [['m:0', 'Channel 1'], ['s:0', 'Stereo 1/2'], ['m:1', 'Channel 2'], ['m:3', 'Channel 4']],
      output: [['s:0', 'Stereo 1/2'], ['m:3', 'Channel 4']],
    },
    { name: 'no channels', inputs: [], input: [], output: [] },
  ])('$name', ({ inputs, input, output }) => {
    expect(buildInputChannelOptions(inputs).map((o) => [o.value, o.label])).toEqual(input);
    expect(buildOutputChannelOptions(inputs).map((o) => [o.value, o.label])).toEqual(output);
  });

  it.each([
    { value: 's:4', parsed: { index: '4', count: '2' } },
    { value: 'm:1', parsed: { index: '1', count: '1' } },
    { value: '7', parsed: { index: '7', count: '1' } },
    { value: '', parsed: { index: '', count: '1' } },
  ])('parses $value', ({ value, parsed }) => {
    expect(parseInputChannelValue(value)).toEqual(parsed);
  });
});
