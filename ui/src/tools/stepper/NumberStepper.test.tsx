import { fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';
import { NumberStepper } from './NumberStepper';

// An owner holding the value; steps of one, a typed value kept as reported.
function Owner({ initial = 120, min = 15, max = 400, report }: { initial?: number; min?: number; max?: number; report: (v: number) => void }) {
  const [value, setValue] = useState(initial);
  return (
    <NumberStepper
      editable
      value={value}
      min={min}
      max={max}
      inputAriaLabel="Tempo"
      onValueChange={(v) => {
        report(v);
        setValue(v);
      }}
      onDecrease={() => setValue((v) => v - 1)}
      onIncrease={() => setValue((v) => v + 1)}
      decreaseAriaLabel="Decrease"
      increaseAriaLabel="Increase"
    />
  );
}

const field = () => screen.getByLabelText('Tempo') as HTMLInputElement;

describe('NumberStepper', () => {
  // typed text, min, max, reported value (undefined: nothing), field text afterwards
  it.each<[string, number, number, number | undefined, string]>([
    ['1000', 15, 400, 400, '400'],
    ['7', 15, 400, 15, '15'],
    ['120.5', 15, 400, 121, '121'],
    ['-3', 1, 400, 1, '1'],
    ['1e2', 15, 400, 100, '100'],
    ['', 15, 400, undefined, '120'],
  ])('typing "%s" within %i..%i and leaving reports %s', (typed, min, max, reported, shown) => {
    const report = vi.fn();
    render(<Owner min={min} max={max} report={report} />);
    fireEvent.focus(field());
    fireEvent.change(field(), { target: { value: typed } });
    fireEvent.blur(field());
    if (reported === undefined) expect(report).not.toHaveBeenCalled();
    else expect(report).toHaveBeenLastCalledWith(reported);
    expect(field().value).toBe(shown);
  });

  it('Escape restores the value and reports nothing; Enter reports and leaves', () => {
    const report = vi.fn();
    render(<Owner report={report} />);
    field().focus();
    fireEvent.change(field(), { target: { value: '250' } });
    fireEvent.keyDown(field(), { key: 'Escape' });
    expect(report).not.toHaveBeenCalled();
    expect(field().value).toBe('120');
    field().focus();
    fireEvent.change(field(), { target: { value: '90' } });
    fireEvent.keyDown(field(), { key: 'Enter' });
    expect(report).toHaveBeenCalledWith(90);
    expect(new Set(report.mock.calls.map((c) => c[0]))).toEqual(new Set([90]));
    expect(document.activeElement).not.toBe(field());
  });

  it('250 typed, then increase gives 251', () => {
    const report = vi.fn();
    render(<Owner report={report} />);
    field().focus();
    fireEvent.change(field(), { target: { value: '250' } });
    // A click on a button takes the focus first, which commits the entry.
    fireEvent.blur(field());
    fireEvent.click(screen.getByLabelText('Increase'));
    expect(field().value).toBe('251');
  });

  it('an owner that keeps its own value shows it after the commit', () => {
    function Denominator() {
      const [value, setValue] = useState(8);
      const allowed = [1, 2, 4, 8, 16, 32];
      const nearest = (v: number) => allowed.reduce((a, b) => (Math.abs(b - v) < Math.abs(a - v) ? b : a));
      return (
        <NumberStepper editable value={value} inputAriaLabel="Tempo" onValueChange={(v) => setValue(nearest(v))} onDecrease={() => {}} onIncrease={() => {}} decreaseAriaLabel="-" increaseAriaLabel="+" />
      );
    }
    render(<Denominator />);
    fireEvent.change(field(), { target: { value: '3' } });
    fireEvent.blur(field());
    expect(field().value).toBe('2');
  });

  it('without a value it shows its content, and each button calls only its own callback', () => {
    const onDecrease = vi.fn();
    const onIncrease = vi.fn();
    render(
      <NumberStepper editable onDecrease={onDecrease} onIncrease={onIncrease} decreaseAriaLabel="Decrease" increaseAriaLabel="Increase">
        3 times
      </NumberStepper>,
    );
    expect(screen.queryByRole('spinbutton')).toBeNull();
    expect(screen.getByText('3 times')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Decrease'));
    expect(onDecrease).toHaveBeenCalledTimes(1);
    expect(onIncrease).not.toHaveBeenCalled();
  });
});
