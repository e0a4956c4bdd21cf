import { render, screen } from '@testing-library/react';
import { describe, expect, it } from 'vitest';
import { PanelFrame } from './PanelFrame';
import { PanelHeaderButton } from './PanelHeaderButton';
import styles from './PanelFrame.module.css';

describe('PanelFrame and PanelHeaderButton', () => {
  it('a header button inside the drag handle always opts out of dragging', () => {
    const override = { 'data-no-dnd-drag': 'false' } as Record<string, string>;
    render(
      <PanelFrame
        title="Fretboard"
        headerAction={
          <PanelHeaderButton aria-label="Reverse" className="mine" {...override}>
            r
          </PanelHeaderButton>
        }
      >
        body
      </PanelFrame>,
    );
    const button = screen.getByRole('button', { name: 'Reverse' });
    expect(button.getAttribute('data-no-dnd-drag')).toBe('true');
    expect(button.getAttribute('type')).toBe('button');
    expect(button.className).toBe(`${styles.headerButton} mine`);
    expect(button.closest('[data-dnd-drag-handle="true"]')).not.toBeNull();
    expect(screen.getByText('body').closest('[data-dnd-drag-handle]')).toBeNull();
  });
});
