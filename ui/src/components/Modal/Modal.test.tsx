import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { beforeAll, describe, expect, it } from 'vitest';
import { useRealLocales } from '../../app/i18n/testLocales';
import { Modal, type ModalProps } from './Modal';
import styles from './Modal.module.css';

beforeAll(() => useRealLocales('en'));

function Harness(props: Partial<ModalProps>) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <span data-testid="state">{open ? 'open' : 'closed'}</span>
      <Modal open={open} onOpenChange={setOpen} title="Preferences" {...props}>
        <p>inside</p>
      </Modal>
    </>
  );
}

const state = () => screen.getByTestId('state').textContent;
const overlay = () => document.querySelector(`.${styles.overlay}`) as HTMLElement;

describe('Modal', () => {
  it.each([
    { preventOutsideClose: false, afterOutsidePress: 'closed' },
    { preventOutsideClose: true, afterOutsidePress: 'open' },
  ])('outside press with preventOutsideClose $preventOutsideClose leaves it $afterOutsidePress', async ({ preventOutsideClose, afterOutsidePress }) => {
    render(<Harness preventOutsideClose={preventOutsideClose} />);
    // The dialog starts listening for outside presses one task after it opens.
    await act(() => new Promise((resolve) => setTimeout(resolve, 0)));
    fireEvent.pointerDown(overlay());
    expect(state()).toBe(afterOutsidePress);
  });

  it('Escape closes even with preventOutsideClose', () => {
    render(<Harness preventOutsideClose />);
    fireEvent.keyDown(screen.getByRole('dialog'), { key: 'Escape' });
    expect(state()).toBe('closed');
  });

  it('is titled by its header and closed by the labelled close button', () => {
    render(<Harness />);
    expect(screen.getByRole('dialog', { name: 'Preferences' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(state()).toBe('closed');
  });

  it('without a close button keeps a placeholder in its place', () => {
    render(<Harness hideCloseButton />);
    expect(screen.queryByRole('button', { name: 'Close' })).toBeNull();
    expect(document.querySelector(`.${styles.header} .${styles.closeButtonPlaceholder}`)).not.toBeNull();
  });

  it('without a header still names the dialog for assistive technology', () => {
    render(<Harness hideHeader />);
    expect(screen.getByRole('dialog', { name: 'Preferences' })).toBeTruthy();
    expect(document.querySelector(`.${styles.header}`)).toBeNull();
    expect(screen.getByText('inside').parentElement?.className).toContain(styles.bodyNoHeader);
  });
});
