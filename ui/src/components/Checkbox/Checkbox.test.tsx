import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Checkbox } from './Checkbox';

describe('Checkbox', () => {
  it('reports plain booleans as it is toggled', () => {
    const changes: unknown[] = [];
    render(<Checkbox onCheckedChange={(checked) => changes.push(checked)} aria-label="Loop" />);
    const box = screen.getByRole('checkbox', { name: 'Loop' });
    fireEvent.click(box);
    fireEvent.click(box);
    expect(changes).toEqual([true, false]);
  });

  it('reports true when leaving a mixed state', () => {
    const onChange = vi.fn();
    render(<Checkbox checked={'indeterminate' as unknown as boolean} onCheckedChange={onChange} aria-label="Mixed" />);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(onChange).toHaveBeenCalledWith(true);
  });

  it('as a row, a click on the label toggles the box', () => {
    const onChange = vi.fn();
    render(<Checkbox row label="Show tooltips" onCheckedChange={onChange} />);
    fireEvent.click(screen.getByText('Show tooltips'));
    expect(onChange).toHaveBeenCalledWith(true);
    expect(screen.getByRole('checkbox', { name: 'Show tooltips' }).getAttribute('aria-checked')).toBe('true');
  });

  it('two checkboxes without ids get distinct ones', () => {
    render(
      <>
        <Checkbox row label="One" />
        <Checkbox row label="Two" />
      </>,
    );
    const [a, b] = screen.getAllByRole('checkbox');
    expect(a.id).not.toBe('');
    expect(a.id).not.toBe(b.id);
  });

  it('does nothing while disabled', () => {
    const onChange = vi.fn();
    render(<Checkbox disabled onCheckedChange={onChange} aria-label="Off" />);
    fireEvent.click(screen.getByRole('checkbox'));
    expect(onChange).not.toHaveBeenCalled();
  });
});
