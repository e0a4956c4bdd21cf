// Choices of input and output channels from a driver's channel list: each channel alone
// ("m:<index>") and, where the next channel follows, the pair starting at it ("s:<index>").

export interface ChannelEntry {
  value: string;
  label: string;
}

export interface ChannelOption {
  value: string;
  label: string;
}

const trailingDigits = /^(.*?)(\d+)$/;

function monoLabel(entry: ChannelEntry): string {
  if (entry.label.trim() !== '') return entry.label;
  const n = Number(entry.value);
  return entry.value.trim() !== '' && Number.isFinite(n) ? `Channel ${n + 1}` : entry.value;
}

function stereoLabel(first: ChannelEntry, second: ChannelEntry): string {
  const a = trailingDigits.exec(first.label);
  const b = trailingDigits.exec(second.label);
  if (a && b && a[1] === b[1]) return `Stereo (${a[1]}${a[2]}/${b[2]})`;
  const numbers = `${Number(first.value) + 1}/${Number(second.value) + 1}`;
  if (first.label.trim() === '' || second.label.trim() === '') return `Stereo ${numbers}`;
  return `Stereo ${numbers} (${first.label} / ${second.label})`;
}

function followsOn(entry: ChannelEntry, next: ChannelEntry | undefined): next is ChannelEntry {
  if (!next || entry.value.trim() === '' || next.value.trim() === '') return false;
  const a = Number(entry.value);
  const b = Number(next.value);
  return Number.isFinite(a) && Number.isFinite(b) && b === a + 1;
}

export function buildInputChannelOptions(inputs: readonly ChannelEntry[]): ChannelOption[] {
  const options: ChannelOption[] = [];
  inputs.forEach((entry, i) => {
    options.push({ value: `m:${entry.value}`, label: monoLabel(entry) });
    const next = inputs[i + 1];
    if (followsOn(entry, next)) options.push({ value: `s:${entry.value}`, label: stereoLabel(entry, next) });
  });
  return options;
}

export function buildOutputChannelOptions(outputs: readonly ChannelEntry[]): ChannelOption[] {
  const options: ChannelOption[] = [];
  for (let i = 0; i < outputs.length; i += 1) {
    const entry = outputs[i];
    const next = outputs[i + 1];
    if (followsOn(entry, next)) {
      options.push({ value: `s:${entry.value}`, label: stereoLabel(entry, next) });
      i += 1;
    } else {
      options.push({ value: `m:${entry.value}`, label: monoLabel(entry) });
    }
  }
  return options;
}

/** "s:<i>" is the pair from i, "m:<i>" the one channel i; any other text is a channel index itself. */
export function parseInputChannelValue(value: string): { index: string; count: '1' | '2' } {
  if (value.startsWith('s:')) return { index: value.slice(2), count: '2' };
  if (value.startsWith('m:')) return { index: value.slice(2), count: '1' };
  return { index: value, count: '1' };
}

/** The choices as plain value and label pairs for a select. */
export function toSelectOptions(options: readonly ChannelOption[]): ChannelOption[] {
  return options.map(({ value, label }) => ({ value, label }));
}
