import { describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { PercussionStore, activeArticulationIdsOfBeat, type PercussionEditor } from './PercussionStore';
import { drumPadForKeyEvent, drumPads, isArticulationLit } from './drumPads';
import { tex } from '../score/testing/alphaTex';
import { beatsOf } from './testing/beatsOf';

type Beat = alphaTab.model.Beat;

function editorStandIn(): PercussionEditor & { calls: string[] } {
  const calls: string[] = [];
  return {
    calls,
    modelSyncVersion: 0,
    placeCursorAt: (_b: Beat, line: number) => void calls.push(`cursor ${line}`),
    requestBeatAudition: () => void calls.push('audition'),
    recommitAfterExternalMutation: () => void calls.push('commit'),
  };
}

// Drum beats built note by note from articulation ids; a guitar beat for the wrong staff.
function drumBeat(...ids: number[]): Beat {
  const beat = beatsOf(tex('\\track "Drums" \\instrument percussion \\articulation defaults :4 r r r r'))[0];
  const store = new PercussionStore(editorStandIn(), { displayBeat: beat, renderVersion: 0 });
  for (const id of ids) {
    if (activeArticulationIdsOfBeat(beat).includes(id)) {
      // A second note of an id that is already there goes in as a copy of the first.
      const copy = new alphaTab.model.Note();
      copy.isVisible = true;
      copy.percussionArticulation = beat.notes[0].percussionArticulation;
      beat.addNote(copy);
    } else {
      store.placeOrToggleArticulationAtCursor(id);
    }
  }
  return beat;
}

function storeOn(beat: Beat | null) {
  const editor = editorStandIn();
  return { store: new PercussionStore(editor, { displayBeat: beat, renderVersion: 0 }), editor };
}

describe('percussion edits', () => {
  it('Q on an electric snare takes the 40 away and adds no 38', () => {
    const beat = drumBeat(40);
    const { store, editor } = storeOn(beat);
    expect(store.activeArticulationIds).toEqual([40]);
    expect(store.placeOrToggleArticulationAtCursor(38)).toBe(true);
    expect([beat.notes.length, beat.isEmpty]).toEqual([0, true]);
    expect(editor.calls).toEqual(['cursor 3', 'audition', 'commit']);
  });

  it('Q on 38 and 40 removes both at once', () => {
    const beat = drumBeat(38, 40, 42);
    expect(storeOn(beat).store.placeOrToggleArticulationAtCursor(38)).toBe(true);
    expect(activeArticulationIdsOfBeat(beat)).toEqual([42]);
  });

  it('lists an id held twice once and toggles its notes off one at a time', () => {
    const beat = drumBeat(42, 42);
    const { store } = storeOn(beat);
    expect(store.activeArticulationIds).toEqual([42]);
    store.placeOrToggleArticulationAtCursor(42);
    expect(beat.notes).toHaveLength(1);
    store.placeOrToggleArticulationAtCursor(42);
    expect(beat.isEmpty).toBe(true);
  });

  it('matches an id of no pad only by itself and removes nothing it lacks', () => {
    const beat = drumBeat(54);
    const { store } = storeOn(beat);
    const lit = new Set(store.activeArticulationIds);
    expect(drumPads.filter((pad) => isArticulationLit(pad.articulationId, lit))).toEqual([]);
    expect(isArticulationLit(54, lit)).toBe(true);
    expect(store.removeArticulationAtCursor(38)).toBe(false);
    expect(store.removeArticulationAtCursor(54)).toBe(true);
  });

  it('changes nothing on a guitar staff or without a beat, and sends from a floating window', () => {
    const guitar = beatsOf(tex('1.1.4'))[0];
    expect(storeOn(guitar).store.placeOrToggleArticulationAtCursor(38)).toBe(false);
    expect(guitar.notes).toHaveLength(1);
    const { store } = storeOn(null);
    expect(store.removeArticulationAtCursor(38)).toBe(false);
    const send = vi.fn();
    store.setRemoteActionDispatcher(send);
    store.placeOrToggleArticulationAtCursor(38);
    store.toggleCollapsed();
    expect(send.mock.calls).toEqual([
      ['placeOrToggleArticulationAtCursor', { articulationId: 38 }],
      ['toggleCollapsed', {}],
    ]);
    expect(store.isCollapsed).toBe(true);
  });
});

describe('drum keys', () => {
  const key = (code: string, extra: Partial<KeyboardEvent> = {}) => ({ code, shiftKey: false, ctrlKey: false, metaKey: false, altKey: false, repeat: false, ...extra });
  it.each([
    ['Q', key('KeyQ'), 'snare-hit'],
    ['Shift+Q', key('KeyQ', { shiftKey: true }), 'snare-hit'],
    ['Backslash', key('Backslash'), 'cowbell-low'],
    ['Shift+Backslash', key('Backslash', { shiftKey: true }), 'cowbell-mid'],
    ['Slash', key('Slash'), 'cowbell-high'],
    ['Shift+Slash', key('Slash', { shiftKey: true }), undefined],
    ['Ctrl+Q', key('KeyQ', { ctrlKey: true }), undefined],
    ['Alt+E', key('KeyE', { altKey: true }), undefined],
    ['a held Q', key('KeyQ', { repeat: true }), undefined],
    ['the US Q position on a French keyboard', { ...key('KeyQ'), key: 'a' }, 'snare-hit'],
    ['BracketRight', key('BracketRight'), 'high-tom'],
  ])('%s', (_name, event, pad) => {
    expect(drumPadForKeyEvent(event)?.id).toBe(pad);
  });
});
