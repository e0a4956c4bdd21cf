import { fireEvent, render, screen } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { stubPrimitiveDom } from '../testing/domStubs';
import { Slider } from './Slider';

beforeAll(stubPrimitiveDom);
afterAll(() => vi.unstubAllGlobals());

describe('Slider', () => {
  it.each([
    { key: 'Home', reported: -48 },
    { key: 'End', reported: 6 },
  ])('reports values, not track positions, for $key', ({ key, reported }) => {
    const onValueChange = vi.fn();
    render(<Slider min={-48} max={6} value={0} visualPivotValue={0} visualPivotPercent={0.7} step={0.1} onValueChange={onValueChange} />);
    fireEvent.keyDown(screen.getByRole('slider'), { key });
    expect(onValueChange).toHaveBeenCalledWith(reported);
  });

  it('draws the pivot value at its fraction of the track and announces the value itself', () => {
    render(<Slider min={-48} max={6} value={0} visualPivotValue={0} visualPivotPercent={0.7} step={0.1} />);
    const thumb = screen.getByRole('slider');
    expect(thumb.getAttribute('aria-valuenow')).toBe('0');
    const left = /calc\(([\d.]+)%/.exec((thumb.parentElement as HTMLElement).style.left)!;
    expect(Number(left[1])).toBeCloseTo(70, 5);
  });

  it('an uncontrolled slider announces the value it was moved to', () => {
    render(<Slider min={-48} max={6} defaultValue={-6} visualPivotValue={0} visualPivotPercent={0.7} step={0.1} />);
    const thumb = screen.getByRole('slider');
    expect(thumb.getAttribute('aria-valuenow')).toBe('-6');
    fireEvent.keyDown(thumb, { key: 'End' });
    expect(thumb.getAttribute('aria-valuenow')).toBe('6');
  });
});
