// The simulated driver's recording as mono samples from a frame on (32-bit float or integer PCM); an
// absent file is an empty recording. `frames` counts the whole recording, `samples` what follows
// `fromFrame`.
import { existsSync, readFileSync } from 'node:fs';

export function readWav(path, fromFrame = 0) {
  const none = { samples: new Float32Array(0), sampleRate: 48000, frames: 0 };
  if (!existsSync(path)) return none;
  const bytes = readFileSync(path);
  let format = null;
  for (let offset = 12; offset + 8 <= bytes.length;) {
    const id = bytes.toString('ascii', offset, offset + 4);
    const size = bytes.readUInt32LE(offset + 4);
    if (id === 'fmt ') {
      let tag = bytes.readUInt16LE(offset + 8);
      if (tag === 0xfffe && size >= 26) tag = bytes.readUInt16LE(offset + 8 + 24);
      format = { tag, channels: bytes.readUInt16LE(offset + 10), rate: bytes.readUInt32LE(offset + 12), bits: bytes.readUInt16LE(offset + 22) };
    } else if (id === 'data' && format) {
      const frameBytes = format.channels * (format.bits / 8);
      const available = Math.floor((bytes.length - offset - 8) / frameBytes);
      const frames = Math.max(0, available - fromFrame);
      const samples = new Float32Array(frames);
      for (let f = 0; f < frames; f++) {
        let sum = 0;
        for (let c = 0; c < format.channels; c++) {
          const at = offset + 8 + (fromFrame + f) * frameBytes + c * 4;
          sum += format.tag === 3 ? bytes.readFloatLE(at) : bytes.readInt32LE(at) / 2147483648;
        }
        samples[f] = sum / format.channels;
      }
      return { samples, sampleRate: format.rate, frames: available };
    }
    offset += 8 + size + (size % 2);
  }
  return none;
}
