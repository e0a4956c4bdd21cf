import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, describe, expect, it, vi } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { stubPrimitiveDom } from '../testing/domStubs';
import { BendTremoloBarModal, bendTremoloBarConfig, type BendTremoloBarModalProps } from './BendTremoloBarModal';
import { bendDurationLabel, bendPointsOf, formatBendAmount, tremoloBarPointsOf } from './bendTremoloBarRules';

beforeAll(() => {
  stubPrimitiveDom();
  useRealLocales('en');
});

describe('bend amounts and curves', () => {
  it('labels the twelve amounts, the word singular', () => {
    expect(Array.from({ length: 12 }, (_, i) => formatBendAmount(i + 1))).toEqual([
      '1/4 tone', '1/2 tone', '3/4 tone', '1 tone', '1 1/4 tone', '1 1/2 tone', '1 3/4 tone', '2 tone', '2 1/4 tone', '2 1/2 tone', '2 3/4 tone', '3 tone',
    ]);
  });

  it.each([
    ['bend', 4, [[0, 0], [60, 4]]],
    ['release', 4, [[0, 4], [60, 0]]],
    ['bendRelease', 6, [[0, 0], [30, 6], [30, 6], [60, 0]]],
    ['prebend', 2, [[0, 2], [60, 2]]],
  ] as const)('bend kind %s with amount %i', (kind, a, points) => {
    expect(bendPointsOf(kind, a)).toEqual(points);
  });

  it.each([
    ['dive', 4, [[0, 0], [60, -4]]],
    ['dip', 3, [[0, 0], [15, -3], [60, 0]]],
    ['return', 4, [[0, 0], [60, 4]]],
    ['invertedDip', 5, [[0, 0], [15, 5], [60, 0]]],
  ] as const)('tremolo-bar kind %s with amount %i', (kind, a, points) => {
    expect(tremoloBarPointsOf(kind, a)).toEqual(points);
  });

  it.each([
    [4, '1/4 note'],
    [8, '8th note'],
    [128, '128'],
    [-2, '-2'],
  ])('duration %i reads %s', (duration, label) => {
    expect(bendDurationLabel(duration, (_k, fallback) => fallback)).toBe(label);
  });
});

function Owner(props: Partial<BendTremoloBarModalProps>) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button onClick={() => setOpen(true)}>reopen</button>
      <BendTremoloBarModal open={open} onOpenChange={setOpen} initialMode="bend" onApply={vi.fn()} onClear={vi.fn()} {...props} />
    </>
  );
}

describe('BendTremoloBarModal', () => {
  it('shows the heading, reports the chosen kind and target once, and resets on reopening', () => {
    const onApply = vi.fn();
    render(<Owner onApply={onApply} context={{ noteName: 'E4', durationLabel: '1/4 note', barNumber: 3 }} />);
    expect(screen.getByText('E4 \u2022 1/4 note \u2022 Bar 3')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Release' }));
    fireEvent.click(screen.getByRole('button', { name: 'Beat' }));
    fireEvent.click(screen.getByRole('button', { name: 'Apply' }));
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onApply).toHaveBeenCalledWith({ mode: 'bend', amountQuarterTones: 4, speed: 'normal', bendKind: 'release', tremoloBarKind: 'dive', applyTarget: 'beat' });
    fireEvent.click(screen.getByText('reopen'));
    expect(screen.getByRole('button', { name: 'Bend' }).getAttribute('aria-pressed')).toBe('true');
    expect(screen.getByRole('button', { name: 'This note' }).getAttribute('aria-pressed')).toBe('true');
  });

  it('in tremolo-bar mode lists its kinds and Clear reports the mode and target', () => {
    const onClear = vi.fn();
    render(<Owner initialMode="tremoloBar" onClear={onClear} />);
    expect([...document.querySelectorAll('[data-kind]')].map((e) => e.getAttribute('data-kind'))).toEqual(['dive', 'dip', 'return', 'invertedDip']);
    fireEvent.click(screen.getByRole('button', { name: 'Clear' }));
    expect(onClear).toHaveBeenCalledWith({ applyTarget: 'thisNote', mode: 'tremoloBar' });
  });

  it('a close by Escape reports nothing', () => {
    const onApply = vi.fn();
    const onClear = vi.fn();
    render(<Owner onApply={onApply} onClear={onClear} />);
    fireEvent.keyDown(document.activeElement ?? document.body, { key: 'Escape' });
    expect(screen.queryByRole('button', { name: 'Apply' })).toBeNull();
    expect(onApply).not.toHaveBeenCalled();
    expect(onClear).not.toHaveBeenCalled();
  });

  it('the other branch keeps its default kind', () => {
    const state = { amount: 8, speed: 'fast' as const, bendKind: 'prebend' as const, tremoloBarKind: 'dip' as const, applyTarget: 'thisNote' as const };
    expect(bendTremoloBarConfig('tremoloBar', state)).toMatchObject({ mode: 'tremoloBar', bendKind: 'bend', tremoloBarKind: 'dip', amountQuarterTones: 8 });
  });
});
