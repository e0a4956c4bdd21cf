import { fireEvent, render } from '@testing-library/react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { tex } from '../../score/testing/alphaTex';
import { EditToolsPalette, type EditToolsPaletteProps } from './EditToolsPalette';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});

function firstBeat(source: string): alphaTab.model.Beat {
  return tex(source).tracks[0].staves[0].bars[0].voices[0].beats[0];
}

function mount(props: Partial<EditToolsPaletteProps> = {}) {
  const onToolClick = vi.fn();
  const all: EditToolsPaletteProps = { beat: null, stringIndex: null, modelSyncVersion: 0, onToolClick, ...props };
  const view = render(<EditToolsPalette {...all} />);
  const button = (id: string) => view.container.querySelector(`[data-edit-tools-palette] > * [data-edit-tool="${id}"]`) as HTMLButtonElement;
  const floating = () => view.container.querySelector('[data-edit-tools-dropdown]');
  const option = (id: string) => view.container.querySelector(`[data-edit-tool-option="${id}"]`) as HTMLButtonElement;
  const rerender = (next: Partial<EditToolsPaletteProps>) => view.rerender(<EditToolsPalette {...all} {...next} />);
  return { ...view, onToolClick, button, floating, option, rerender };
}

const sent = (fn: ReturnType<typeof vi.fn>) => fn.mock.calls.map((c) => c[0]);

describe('tremolo and tuplet dropdowns', () => {
  it('a fresh palette remembers thirty-second and triplet', () => {
    const p = mount();
    expect(p.button('tremolo').dataset.editToolChoice).toBe('tremolo32');
    expect(p.button('nTuplet').dataset.editToolChoice).toBe('nTupletTriplet');
    fireEvent.click(p.button('tremolo'));
    fireEvent.click(p.button('nTuplet'));
    expect(sent(p.onToolClick)).toEqual(['tremolo32', 'nTupletTriplet']);
  });

  it('sixteenth tremolo: pressed with two strokes, the same choice sends nothing, a left click removes it', () => {
    const beat = firstBeat('1.1.4');
    beat.tremoloPicking = Object.assign(new alphaTab.model.TremoloPickingEffect(), { marks: 2 });
    const p = mount({ beat, stringIndex: 6 });
    expect(p.button('tremolo').dataset.editToolChoice).toBe('tremolo16');
    expect(p.button('tremolo').getAttribute('aria-pressed')).toBe('true');
    fireEvent.contextMenu(p.button('tremolo'));
    expect(p.floating()).not.toBeNull();
    fireEvent.click(p.option('tremolo16'));
    expect(p.floating()).toBeNull();
    expect(p.onToolClick).not.toHaveBeenCalled();
    fireEvent.click(p.button('tremolo'));
    expect(sent(p.onToolClick)).toEqual(['tremolo16']);
  });

  it('another choice is sent and remembered', () => {
    const p = mount({ beat: firstBeat('1.1.4'), stringIndex: 6 });
    fireEvent.contextMenu(p.button('tremolo'));
    fireEvent.click(p.option('tremolo8'));
    expect(sent(p.onToolClick)).toEqual(['tremolo8']);
    expect(p.button('tremolo').dataset.editToolChoice).toBe('tremolo8');
  });

  it('the last tuplet seen stays remembered on a beat without one', () => {
    const quintuplet = firstBeat('1.1.4');
    quintuplet.tupletNumerator = 5;
    quintuplet.tupletDenominator = 4;
    const p = mount({ beat: quintuplet, stringIndex: 6 });
    p.rerender({ beat: firstBeat('1.1.4'), stringIndex: 6 });
    expect(p.button('nTuplet').dataset.editToolChoice).toBe('nTupletQuintuplet');
    fireEvent.click(p.button('nTuplet'));
    expect(sent(p.onToolClick)).toEqual(['nTupletQuintuplet']);
  });

  it('while playing a right click opens nothing, and an open menu closes when playback starts', () => {
    const p = mount({ disabled: true });
    fireEvent.contextMenu(p.button('tremolo'));
    expect(p.floating()).toBeNull();
    p.rerender({ disabled: false });
    fireEvent.contextMenu(p.button('nTuplet'));
    expect(p.floating()).not.toBeNull();
    p.rerender({ disabled: true });
    expect(p.floating()).toBeNull();
  });

  it('the overlay closes the menu', () => {
    const p = mount();
    fireEvent.contextMenu(p.button('tremolo'));
    fireEvent.click(p.getByRole('button', { name: 'Close menu' }));
    expect(p.floating()).toBeNull();
  });
});

describe('availability in the palette', () => {
  it('a multi-beat selection disables tie with the unavailable label and keeps the dropdowns', () => {
    const p = mount({ beat: firstBeat('1.1.4'), stringIndex: 6, multiBeatSelectionActive: true });
    expect(p.button('tie').disabled).toBe(true);
    expect(p.button('tie').getAttribute('aria-label')).toBe('Tied note (L) is unavailable for multi-beat selection');
    expect(p.button('tremolo').disabled).toBe(false);
    fireEvent.click(p.button('tie'));
    expect(p.onToolClick).not.toHaveBeenCalled();
  });

  it('on percussion the fingers are disabled, the hand labels dimmed with their plain labels, durations work', () => {
    const p = mount({ beat: firstBeat('1.1.4'), stringIndex: 6, isPercussionTrack: true });
    expect(p.button('leftFinger1').disabled).toBe(true);
    expect(p.button('rightFingerP').getAttribute('aria-label')).toBe('Right hand: p (thumb)');
    const label = p.container.querySelector('[data-edit-tool-label="leftHandRowLabel"]') as HTMLElement;
    expect(label.getAttribute('aria-label')).toBe('Left hand');
    expect(label.className).toMatch(/dimmed/);
    fireEvent.click(p.button('eighthNote'));
    expect(sent(p.onToolClick)).toEqual(['eighthNote']);
  });

  it('the text button is pressed while a beat text edit runs', () => {
    const p = mount({ beat: firstBeat('1.1.4'), stringIndex: 6, beatTextEditActive: true });
    expect(p.button('text').getAttribute('aria-pressed')).toBe('true');
  });
});
