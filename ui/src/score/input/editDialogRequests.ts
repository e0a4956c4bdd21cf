// The score view's open edit dialogs: which one is open, on which beat, with which start values.
// A tool click, the context menu and the Edit menu open them; closing a dialog clears its request.
import { makeAutoObservable } from 'mobx';
import * as alphaTab from '@coderline/alphatab';
import type { EditorStore } from '../editing/EditorStore';
import type { EditToolId } from '../editing/editTools';
import {
  alternateEndingsDialogValue,
  barSizeDialogValue,
  repeatCountDialogValue,
  trillDialogValue,
  type TimeSignature,
  type TrillConfig,
} from '../editing/barAttributes';
import { tempoAtMasterBar } from '../../player/tempo/tempoMarkers';
import { midiNoteName } from '../../mixer/instrumentCatalog';
import type { BendTremoloBarMode } from '../../components/Modal/bendTremoloBarRules';

type Beat = alphaTab.model.Beat;
type Score = alphaTab.model.Score;

export type EditBarsKind = 'copy' | 'cut' | 'paste' | 'empty';
export type BarMenuAction = 'cut' | 'copy' | 'paste' | 'insertBar' | 'clearBars';

export interface BendDialogRequest {
  mode: BendTremoloBarMode;
  context: { noteName: string; duration: number; barNumber: number };
  beat: Beat;
  stringIndex: number | undefined;
}

export interface EditBarsRequest {
  kind: EditBarsKind;
  initialFromBar: number;
  initialToBar: number;
}

export interface ToolClickContext {
  beat?: Beat | null;
  stringIndex?: number | null;
  score?: Score | null;
}

/** The pitch name of the beat's note on the string, or of the open string; "—" without a string. */
export function bendNoteName(beat: Beat, stringIndex: number | undefined): string {
  if (typeof stringIndex !== 'number') return '—';
  const note = beat.notes.find((n) => n.string === stringIndex);
  if (note) return midiNoteName(note.realValue);
  return midiNoteName(alphaTab.model.Note.getStringTuning(beat.voice.bar.staff, stringIndex));
}

/** Bar numbers of a beat selection that spans bars; none inside one bar or without a selection. */
export function selectionBarRange(editor: Pick<EditorStore, 'getBeatSelectionRange'>): { fromBar: number; toBar: number } | undefined {
  const range = editor.getBeatSelectionRange();
  if (!range) return undefined;
  const a = range.start.voice.bar.masterBar.index + 1;
  const b = range.end.voice.bar.masterBar.index + 1;
  if (a === b) return undefined;
  return { fromBar: Math.min(a, b), toBar: Math.max(a, b) };
}

export class EditDialogRequests {
  bend: BendDialogRequest | null = null;
  tempo: { beat: Beat; initialBpm: number } | null = null;
  barSize: { beat: Beat; initialBarSize: TimeSignature } | null = null;
  repeatClose: { beat: Beat; initialRepeatCount: number } | null = null;
  altEnding: { beat: Beat; initialMask: number } | null = null;
  trill: { beat: Beat; stringIndex: number; initialConfig: TrillConfig } | null = null;
  editBars: EditBarsRequest | null = null;

  constructor(private readonly editor: () => EditorStore) {
    makeAutoObservable<EditDialogRequests, 'editor'>(this, { editor: false }, { deep: false, autoBind: true });
  }

  /** Opens the dialog of a dialog tool; false when the tool has none or what it needs is missing. */
  openToolDialog(toolId: EditToolId, context: ToolClickContext = {}): boolean {
    const editor = this.editor();
    const cursor = editor.cursor;
    const beat = context.beat ?? cursor?.beat ?? null;
    const score = context.score ?? editor.api?.score ?? null;
    const cursorString = typeof cursor?.stringIndex === 'number' ? cursor.stringIndex : undefined;
    const stringIndex = typeof context.stringIndex === 'number' ? context.stringIndex : cursorString;
    switch (toolId) {
      case 'bend':
      case 'tremoloBar':
        if (!beat) return true;
        this.bend = {
          mode: toolId,
          context: { noteName: bendNoteName(beat, stringIndex), duration: beat.duration, barNumber: beat.voice.bar.staff.bars.indexOf(beat.voice.bar) + 1 },
          beat,
          stringIndex,
        };
        return true;
      case 'tempo':
        if (beat && score) this.tempo = { beat, initialBpm: tempoAtMasterBar(score, beat.voice.bar.masterBar.index) };
        return true;
      case 'barSize':
        if (beat && score) this.barSize = { beat, initialBarSize: barSizeDialogValue(beat) };
        return true;
      case 'repeatClose':
        if (beat) this.repeatClose = { beat, initialRepeatCount: repeatCountDialogValue(beat) };
        return true;
      case 'altEnding':
        if (beat) this.altEnding = { beat, initialMask: alternateEndingsDialogValue(beat) };
        return true;
      case 'trill': {
        if (!beat || typeof stringIndex !== 'number') return true;
        const note = beat.notes.find((n) => n.string === stringIndex);
        if (note) this.trill = { beat, stringIndex, initialConfig: trillDialogValue(note) };
        return true;
      }
      default:
        return false;
    }
  }

  openEditBars(kind: EditBarsKind, fromBar: number, toBar: number): void {
    this.editBars = { kind, initialFromBar: fromBar, initialToBar: toBar };
  }

  /** The context menu's and the Edit menu's bar actions; the cursor must be ensured first. */
  runMenuAction(action: BarMenuAction, cursorBarNumber: number): void {
    const editor = this.editor();
    if (action === 'insertBar') {
      editor.insertBarAfterCursor();
      return;
    }
    const range = selectionBarRange(editor);
    if (action === 'paste') {
      editor.syncBarClipboardReady();
      if (!editor.barClipboardReady) {
        if (editor.beatClipboardReady) editor.pasteBeatsAtCursor();
        return;
      }
    }
    const kind: EditBarsKind = action === 'clearBars' ? 'empty' : action;
    if (range) this.openEditBars(kind, range.fromBar, range.toBar);
    else this.openEditBars(kind, cursorBarNumber, cursorBarNumber);
  }

  close(which: 'bend' | 'tempo' | 'barSize' | 'repeatClose' | 'altEnding' | 'trill' | 'editBars'): void {
    this[which] = null;
  }
}
