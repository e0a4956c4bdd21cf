// The palette's own decisions, kept apart from its drawing: which items are refused, which
// tremolo and tuplet variants it remembers, and what a dropdown choice sends.
import type * as alphaTab from '@coderline/alphatab';
import { multiBeatUnavailableTools, percussionUnavailableTools, tremoloMarksOfBeat, tupletKindOfBeat, type EditToolId } from '../../score/editing/editTools';
import { tremoloMarksOfToolId, tremoloToolId, tupletKindOfToolId, type TremoloMarks } from './editToolCatalogue';

type Beat = alphaTab.model.Beat;

export interface PaletteAvailability {
  disabled: boolean;
  multiBeatSelectionActive: boolean;
  isPercussionTrack: boolean;
}

export function isEditToolUnavailableForMultiBeat(id: EditToolId): boolean {
  return multiBeatUnavailableTools.has(id);
}

export function isEditToolUnavailableOnPercussion(id: EditToolId): boolean {
  return percussionUnavailableTools.has(id);
}

export function isItemUnavailable(id: EditToolId, state: PaletteAvailability): boolean {
  return (
    state.disabled ||
    (state.multiBeatSelectionActive && isEditToolUnavailableForMultiBeat(id)) ||
    (state.isPercussionTrack && isEditToolUnavailableOnPercussion(id))
  );
}

export interface RememberedChoices {
  tremoloMarks: TremoloMarks;
  tupletKind: EditToolId;
}

export const initialRememberedChoices: RememberedChoices = { tremoloMarks: 3, tupletKind: 'nTupletTriplet' };

/** The beat's own tremolo and tuplet become the remembered ones; what it lacks stays. */
export function adoptBeatChoices(remembered: RememberedChoices, beat: Beat | null | undefined): RememberedChoices {
  const marks = tremoloMarksOfBeat(beat) as TremoloMarks | undefined;
  const kind = tupletKindOfBeat(beat);
  if ((marks === undefined || marks === remembered.tremoloMarks) && (kind === undefined || kind === remembered.tupletKind)) return remembered;
  return { tremoloMarks: marks ?? remembered.tremoloMarks, tupletKind: kind ?? remembered.tupletKind };
}

export interface MenuChoice {
  remembered: RememberedChoices;
  /** The id to send, or undefined when the beat already carries the chosen variant. */
  send: EditToolId | undefined;
}

/** A dropdown choice; null when the id names no variant (the menu then stays open). */
export function chooseMenuItem(
  menu: 'tremolo' | 'nTuplet',
  id: EditToolId,
  remembered: RememberedChoices,
  beat: Beat | null | undefined,
): MenuChoice | null {
  if (menu === 'tremolo') {
    const marks = tremoloMarksOfToolId(id);
    if (marks === undefined) return null;
    return { remembered: { ...remembered, tremoloMarks: marks }, send: tremoloMarksOfBeat(beat) === marks ? undefined : id };
  }
  const kind = tupletKindOfToolId(id);
  if (kind === undefined) return null;
  return { remembered: { ...remembered, tupletKind: kind }, send: tupletKindOfBeat(beat) === kind ? undefined : id };
}

export function dropdownToolId(menu: 'tremolo' | 'nTuplet', remembered: RememberedChoices): EditToolId {
  return menu === 'tremolo' ? tremoloToolId(remembered.tremoloMarks) : remembered.tupletKind;
}
