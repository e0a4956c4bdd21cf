import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import * as alphaTab from '@coderline/alphatab';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../testing/domStubs';
import { applyBarTempoAtBeat, clearBarTempoAtBeat } from '../../player/tempo/barTempo';
import { buildTempoMarker, upsertTempoAutomation } from '../../player/tempo/tempoMarkers';
import { BarTempoModal, barTempoConfig } from './BarTempoModal';
import { BarSizeModal, type BarSizeValue } from './BarSizeModal';
import { clampBarTempo, nearestBarSizeDenominator, stepBarSizeDenominator } from './editDialogRules';
import { tex } from '../../score/testing/alphaTex';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});

const field = (name: string) => screen.getByRole('spinbutton', { name }) as HTMLInputElement;
const type = (name: string, text: string) => {
  fireEvent.change(field(name), { target: { value: text } });
  fireEvent.blur(field(name));
};

describe('limits', () => {
  it.each([
    [500, 400],
    [10, 15],
    [120.5, 121],
    [Number.NaN, 15],
  ])('clampBarTempo(%f) = %i', (x, v) => expect(clampBarTempo(x)).toBe(v));

  it.each([
    [3, 2],
    [6, 4],
    [12, 8],
    [24, 16],
    [100, 32],
    [Number.POSITIVE_INFINITY, 4],
  ])('a typed denominator %f becomes %i', (x, d) => expect(nearestBarSizeDenominator(x)).toBe(d));

  it('denominator steps stop at both ends', () => {
    const walk = (from: number, step: number) => Array.from({ length: 5 }, () => (from = stepBarSizeDenominator(from, step)));
    expect(walk(4, 1)).toEqual([8, 16, 32, 32, 32]);
    expect(walk(4, -1)).toEqual([2, 1, 1, 1, 1]);
  });
});

// An owner holding the open state, as the score view does.
function TempoOwner({ initialBpm, onApply, onClear }: { initialBpm: number; onApply: () => void; onClear: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <BarTempoModal open={open} onOpenChange={setOpen} initialBpm={initialBpm} onApply={onApply} onClear={onClear} />
    </>
  );
}

describe('BarTempoModal', () => {
  it('opens at the limited tempo, limits typed and stepped values and reports once on Apply', () => {
    const onApply = vi.fn();
    render(<TempoOwner initialBpm={500} onApply={onApply} onClear={vi.fn()} />);
    expect(field('Tempo').value).toBe('400');
    fireEvent.click(screen.getByLabelText('Increase tempo'));
    expect(field('Tempo').value).toBe('400');
    type('Tempo', '1000');
    expect(field('Tempo').value).toBe('400');
    type('Tempo', '16');
    fireEvent.click(screen.getByLabelText('Decrease tempo'));
    fireEvent.click(screen.getByLabelText('Decrease tempo'));
    expect(field('Tempo').value).toBe('15');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply).toHaveBeenCalledWith({ bpm: 15, mode: 'immediate', gradualBeats: 1 });
    expect(screen.queryByRole('spinbutton', { name: 'Tempo' })).toBeNull();
  });

  it('resets on reopening, and a close by Escape writes nothing', () => {
    const onApply = vi.fn();
    const onClear = vi.fn();
    render(<TempoOwner initialBpm={120} onApply={onApply} onClear={onClear} />);
    type('Tempo', '90');
    fireEvent.keyDown(field('Tempo'), { key: 'Escape' });
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByRole('spinbutton', { name: 'Tempo' })).toBeNull();
    fireEvent.click(screen.getByText('reopen'));
    expect(field('Tempo').value).toBe('120');
    expect(onApply).not.toHaveBeenCalled();
    expect(onClear).not.toHaveBeenCalled();
  });

  it.each([
    ['immediate', { bpm: 140, mode: 'immediate', gradualBeats: 1 }],
    ['4', { bpm: 140, mode: 'gradual', gradualBeats: 4 }],
    ['16', { bpm: 140, mode: 'gradual', gradualBeats: 16 }],
  ])('the choice %s reports %o', (choice, config) => {
    expect(barTempoConfig(140, choice)).toEqual(config);
  });
});

describe('tempo writes behind the dialog', () => {
  const values = (bar: alphaTab.model.MasterBar) => bar.tempoAutomations.map((a) => [Math.round(a.ratioPosition * 100) / 100, a.value, a.isVisible]);

  it('a 4-beat ramp to 160 from 120 writes 130, 140, 150 hidden and 160 at the next bar', () => {
    const score = tex('\\tempo 120 1.1.4 2.1.4 3.1.4 4.1.4 | 1.1.1');
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    expect(applyBarTempoAtBeat(beat, { bpm: 160, mode: 'gradual', gradualBeats: 4 })).toBe(true);
    expect(values(score.masterBars[0]).filter(([r]) => (r as number) > 0)).toEqual([
      [0.25, 130, false],
      [0.5, 140, false],
      [0.75, 150, false],
    ]);
    expect(values(score.masterBars[1])).toEqual([[0, 160, true]]);
  });

  it('a gradual Clear removes every tempo change at the ramp positions, one set by hand too', () => {
    const score = tex('\\tempo 120 1.1.4 2.1.4 3.1.4 4.1.4 | 1.1.1');
    const bar = score.masterBars[0];
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    upsertTempoAutomation(bar, buildTempoMarker(0.5, 77, true));
    expect(clearBarTempoAtBeat(beat, { bpm: 120, mode: 'gradual', gradualBeats: 2 })).toBe(true);
    expect(bar.tempoAutomations.some((a) => Math.abs(a.ratioPosition - 0.5) < 0.0001)).toBe(false);
  });

  it('a 2-beat Clear after a 4-beat ramp removes only the first two steps', () => {
    const score = tex('\\tempo 120 1.1.4 2.1.4 3.1.4 4.1.4 | 1.1.1');
    const beat = score.tracks[0].staves[0].bars[0].voices[0].beats[0];
    applyBarTempoAtBeat(beat, { bpm: 160, mode: 'gradual', gradualBeats: 4 });
    clearBarTempoAtBeat(beat, { bpm: 160, mode: 'gradual', gradualBeats: 2 });
    expect(values(score.masterBars[0]).filter(([r]) => (r as number) > 0)).toEqual([[0.75, 150, false]]);
    expect(values(score.masterBars[1])).toEqual([[0, 160, true]]);
  });
});

function SizeOwner({ initial, onApply }: { initial: BarSizeValue; onApply: (v: BarSizeValue) => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <BarSizeModal open={open} onOpenChange={setOpen} initialBarSize={initial} onApply={onApply} onClear={vi.fn()} />
    </>
  );
}

describe('BarSizeModal', () => {
  it('normalises typed and stepped values, reports them once and resets on reopening', () => {
    const onApply = vi.fn();
    render(<SizeOwner initial={{ numerator: 4, denominator: 8 }} onApply={onApply} />);
    type('Note value', '3');
    expect(field('Note value').value).toBe('2');
    fireEvent.click(screen.getByLabelText('Increase note value'));
    expect(field('Note value').value).toBe('4');
    type('Beats per bar', '100');
    expect(field('Beats per bar').value).toBe('64');
    fireEvent.click(screen.getByLabelText('Increase beats per bar'));
    expect(field('Beats per bar').value).toBe('64');
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply).toHaveBeenCalledWith({ numerator: 64, denominator: 4 });
    fireEvent.click(screen.getByText('reopen'));
    expect(field('Beats per bar').value).toBe('4');
    expect(field('Note value').value).toBe('8');
  });
});
