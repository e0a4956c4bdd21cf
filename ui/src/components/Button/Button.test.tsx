import { createEvent, fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';
import { Button } from './Button';

function pressAndSee(suppress: boolean) {
  const onMouseDown = vi.fn();
  render(
    <Button suppressFocusOnPointerDown={suppress} onMouseDown={onMouseDown}>
      Play
    </Button>,
  );
  const button = screen.getByRole('button', { name: 'Play' });
  const press = createEvent.mouseDown(button);
  fireEvent(button, press);
  return { prevented: press.defaultPrevented, calledWith: onMouseDown.mock.calls.length };
}

describe('Button', () => {
  it.each([
    { suppress: true, prevented: true },
    { suppress: false, prevented: false },
  ])('suppressFocusOnPointerDown $suppress: press default prevented $prevented, own handler still called', ({ suppress, prevented }) => {
    expect(pressAndSee(suppress)).toEqual({ prevented, calledWith: 1 });
  });

  it('prefers handleClick over onClick and is a plain button by default', () => {
    const handleClick = vi.fn();
    const onClick = vi.fn();
    render(
      <Button handleClick={handleClick} onClick={onClick}>
        Go
      </Button>,
    );
    const button = screen.getByRole('button', { name: 'Go' });
    fireEvent.click(button);
    expect([handleClick.mock.calls.length, onClick.mock.calls.length]).toEqual([1, 0]);
    expect(button.getAttribute('type')).toBe('button');
  });

  it('wraps its children and keeps the caller class last', () => {
    render(
      <Button variant="icon" size="small" isActive className="mine">
        <i>x</i>
      </Button>,
    );
    const button = screen.getByRole('button');
    expect(button.className.split(' ').at(-1)).toBe('mine');
    expect(button.firstElementChild?.tagName).toBe('SPAN');
  });
});
