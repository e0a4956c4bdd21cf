// Export MIDI: alphaTab's generator in its Standard MIDI File mode, written as a format 0 file.
// The playback fix-ups (program and bank, bar overflow) belong to in-page playback and stay out.
import * as alphaTab from '@coderline/alphatab';
import { prodLog } from '../../native/frontendLog';
import type { FileOperationResult } from '../fileAccess';
import { midiDefaultFileName } from './exportNames';
import { MIDI_CONTENT_TYPE, MIDI_EXPORT, pickExportPath, resolveExportTarget, writeExportFile } from './exportFiles';

export interface MidiExportSource {
  score: alphaTab.model.Score | null;
  settings: alphaTab.Settings;
}

export const MIDI_TICKS_PER_QUARTER = 960;

/** The Standard MIDI File of the instance's whole score (every track), absent without a score. */
export function buildMidiFileBytes(api: MidiExportSource): Uint8Array | undefined {
  const score = api.score;
  if (!score) return undefined;
  const midiFile = new alphaTab.midi.MidiFile();
  midiFile.format = alphaTab.midi.MidiFileFormat.SingleTrackMultiChannel;
  midiFile.division = MIDI_TICKS_PER_QUARTER;
  const handler = new alphaTab.midi.AlphaSynthMidiFileHandler(midiFile, true);
  new alphaTab.midi.MidiFileGenerator(score, api.settings, handler).generate();
  return midiFile.toBinary();
}

export async function exportMidiFile(api: MidiExportSource | undefined, sourcePath?: string): Promise<FileOperationResult> {
  if (!api?.score) return 'failed';
  try {
    const chosen = await pickExportPath(midiDefaultFileName(api.score, sourcePath), [MIDI_EXPORT.filter]);
    if (!chosen) return 'cancelled';
    const target = await resolveExportTarget(chosen, MIDI_EXPORT);
    if (!target) return 'cancelled';
    const bytes = buildMidiFileBytes(api);
    if (!bytes) throw new Error('No MIDI data for the score');
    await writeExportFile(target, bytes, MIDI_CONTENT_TYPE);
    return 'success';
  } catch (e) {
    prodLog('export midi failed', e);
    return 'failed';
  }
}
