// Hammer-ons, pull-offs and the slides that lead into the next note (shift and legato) join a note
// to the next one on its string. alphaTab's finish drops them from a note that has no next note
// yet, which is how a guitarist enters them: the technique first, then the next note. So the
// editor keeps what the user asked for on each note, by note id (ids survive the score copies of
// undo and of structural edits), and hands it back to the model before every finish of an edit:
// the finish joins the notes once the next one is there, and drops the link again, harmlessly,
// until then. Only what the user set or cleared here is kept; a score's own links are its own, and
// a score put back by undo or redo keeps only the links it holds.
import * as alphaTab from '@coderline/alphatab';

type Note = alphaTab.model.Note;
type Score = alphaTab.model.Score;

const SlideOut = alphaTab.model.SlideOutType;

/** The slides into the next note. */
export type LinkSlide = typeof SlideOut.Shift | typeof SlideOut.Legato;

interface PendingLink {
  hammerPull: boolean;
  slideOut: LinkSlide | null;
}

const pending = new Map<number, PendingLink>();

const isLinkSlide = (value: number): value is LinkSlide => value === SlideOut.Shift || value === SlideOut.Legato;

function update(note: Note, change: Partial<PendingLink>): void {
  const next = { hammerPull: false, slideOut: null, ...pending.get(note.id), ...change };
  if (next.hammerPull || next.slideOut !== null) pending.set(note.id, next);
  else pending.delete(note.id);
}

/** Whether the note has a hammer-on or pull-off, joined already or waiting for the next note. */
export function hasHammerPull(note: Note): boolean {
  return note.isHammerPullOrigin || pending.get(note.id)?.hammerPull === true;
}

/** The note's slide out, with a slide into the next note that waits for that note. */
export function slideOutOf(note: Note): number {
  return note.slideOutType !== SlideOut.None ? note.slideOutType : pending.get(note.id)?.slideOut ?? SlideOut.None;
}

export function setHammerPull(note: Note, on: boolean): void {
  note.isHammerPullOrigin = on;
  update(note, { hammerPull: on });
}

/** Sets the note's slide out; a slide into the next note is kept until that note comes. */
export function setSlideOut(note: Note, slide: number): void {
  note.slideOutType = slide;
  update(note, { slideOut: isLinkSlide(slide) ? slide : null });
}

/** Puts the links the user asked for back on the score's notes; the finish that follows joins them. */
export function restorePendingLinks(score: Score): void {
  if (pending.size === 0) return;
  for (const track of score.tracks)
    for (const staff of track.staves)
      for (const bar of staff.bars)
        for (const voice of bar.voices)
          for (const beat of voice.beats)
            for (const note of beat.notes) {
              const link = pending.get(note.id);
              if (!link) continue;
              if (link.hammerPull) note.isHammerPullOrigin = true;
              if (link.slideOut !== null && note.slideOutType === SlideOut.None) note.slideOutType = link.slideOut;
            }
}

/**
 * Forgets every kept link. An undo or redo puts back a score whose links are its own: a link the
 * user had set and then undone must not come back when the next note is typed.
 */
export function clearPendingLinks(): void {
  pending.clear();
}
