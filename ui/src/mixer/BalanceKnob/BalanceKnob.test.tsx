import { fireEvent, render, screen } from '@testing-library/react';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { stubPrimitiveDom } from '../../components/testing/domStubs';
import { BalanceKnob } from './BalanceKnob';
import { balanceGeometry, dragValue, snapToStep } from './balanceKnobMath';

beforeAll(stubPrimitiveDom);
afterAll(() => vi.unstubAllGlobals());

describe('balance geometry', () => {
  it.each([
    { value: 8, center: 8, direction: 'center', fill: 0, indicator: 0 },
    { value: 12, center: 8, direction: 'right', fill: 50, indicator: 50 },
    { value: 16, center: 8, direction: 'right', fill: 100, indicator: 100 },
    { value: 2, center: 8, direction: 'left', fill: 75, indicator: -75 },
    { value: 40, center: 8, direction: 'right', fill: 100, indicator: 100 },
    { value: 4, center: 16, direction: 'left', fill: 75, indicator: -75 },
    { value: 16, center: 16, direction: 'center', fill: 0, indicator: 0 },
  ])('$value around $center is $direction, fill $fill', ({ value, center, direction, fill, indicator }) => {
    const g = balanceGeometry(value, 0, 16, center);
    expect([g.direction, g.fillAngle, g.indicatorAngle]).toEqual([direction, fill, indicator]);
  });

  it.each([
    { current: 8, z: 16, step: 1, expected: 12 },
    { current: 8, z: 9, step: 1, expected: 9 },
    { current: 8, z: 0, step: 1, expected: 4 },
    { current: 8, z: 9, step: 0, expected: 8.5 },
    { current: 8, z: 11, step: 3, expected: 9 },
  ])('a drag from $current to $z with step $step gives $expected', ({ current, z, step, expected }) => {
    expect(dragValue(current, z, 0, 16, step)).toBe(expected);
  });

  it('snaps onto the grid counted from the minimum and stays in range', () => {
    expect([snapToStep(5.2, 1, 16, 2), snapToStep(30, 0, 16, 1), snapToStep(-3, 0, 16, 1)]).toEqual([5, 16, 0]);
  });
});

describe('BalanceKnob', () => {
  const root = (container: HTMLElement) => container.firstElementChild as HTMLElement;

  it('moves half the way of a pointer step and shows its side in classes and variables', () => {
    const onValueChange = vi.fn();
    const { container } = render(<BalanceKnob onValueChange={onValueChange} />);
    expect(root(container).style.getPropertyValue('--balance-mark-color')).toBe('#0090FF');
    fireEvent.keyDown(screen.getByRole('slider'), { key: 'End' });
    expect(onValueChange).toHaveBeenCalledWith(12);
    const el = root(container);
    expect(el.dataset.direction).toBe('right');
    expect(el.style.getPropertyValue('--balance-fill-angle')).toBe('50deg');
    expect(el.style.getPropertyValue('--balance-indicator-angle')).toBe('50deg');
    expect(el.style.getPropertyValue('--balance-dot-color')).toBe('#0D74CE');
  });

  it.each([
    { disabled: false, reset: true, expected: [[8]] },
    { disabled: false, reset: false, expected: [] },
    { disabled: true, reset: true, expected: [] },
  ])('a double-click (disabled $disabled, reset $reset) reports $expected and always calls back', ({ disabled, reset, expected }) => {
    const onValueChange = vi.fn();
    const onDoubleClick = vi.fn();
    const { container } = render(
      <BalanceKnob value={3} disabled={disabled} resetOnDoubleClick={reset} onValueChange={onValueChange} onDoubleClick={onDoubleClick} />,
    );
    fireEvent.doubleClick(root(container));
    expect(onValueChange.mock.calls).toEqual(expected);
    expect(onDoubleClick).toHaveBeenCalledTimes(1);
    expect(root(container).dataset.direction).toBe('left');
  });
});
