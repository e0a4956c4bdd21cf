import type { CSSProperties, ReactNode, Ref } from 'react';
import * as Dialog from '@radix-ui/react-dialog';
import { useTranslation } from 'react-i18next';
import { cx } from '../classNames';
import styles from './Modal.module.css';

export interface ModalProps {
  open?: boolean;
  onOpenChange?: (open: boolean) => void;
  title?: ReactNode;
  children?: ReactNode;
  className?: string;
  headerClassName?: string;
  contentClassName?: string;
  hideHeader?: boolean;
  hideCloseButton?: boolean;
  dialogStyle?: CSSProperties;
  overlayClassName?: string;
  /** Only the close button, Escape or the owner close the dialog. */
  preventOutsideClose?: boolean;
  hideOverlay?: boolean;
  modal?: boolean;
  contentRef?: Ref<HTMLDivElement>;
}

const hiddenTitle: CSSProperties = {
  position: 'absolute',
  width: 1,
  height: 1,
  margin: -1,
  padding: 0,
  overflow: 'hidden',
  clip: 'rect(0 0 0 0)',
  whiteSpace: 'nowrap',
  border: 0,
};

function CrossIcon() {
  return (
    <svg width={16} height={16} viewBox="0 0 16 16" fill="none" aria-hidden focusable="false">
      <path d="M4 4l8 8M12 4l-8 8" stroke="currentColor" strokeWidth="1.5" strokeLinecap="round" />
    </svg>
  );
}

/** The frame every dialog of the interface is drawn in. */
export function Modal({
  open,
  onOpenChange,
  title,
  children,
  className,
  headerClassName,
  contentClassName,
  hideHeader = false,
  hideCloseButton = false,
  dialogStyle,
  overlayClassName,
  preventOutsideClose = false,
  hideOverlay = false,
  modal = true,
  contentRef,
}: ModalProps) {
  const { t } = useTranslation('common');
  const keepOpen = preventOutsideClose ? (event: Event) => event.preventDefault() : undefined;
  const overlayClass = cx(styles.overlay, overlayClassName);
  let overlay: ReactNode = null;
  if (!hideOverlay) overlay = modal ? <Dialog.Overlay className={overlayClass} /> : <div className={overlayClass} aria-hidden="true" />;

  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange} modal={modal}>
      <Dialog.Portal>
        {overlay}
        <Dialog.Content
          ref={contentRef}
          className={cx(styles.content, className)}
          style={dialogStyle}
          aria-describedby={undefined}
          onPointerDownOutside={keepOpen}
          onFocusOutside={keepOpen}
          onInteractOutside={keepOpen}
        >
          {hideHeader ? (
            title ? <Dialog.Title style={hiddenTitle}>{title}</Dialog.Title> : null
          ) : (
            <div className={cx(styles.header, headerClassName)}>
              <Dialog.Title className={styles.title}>{title}</Dialog.Title>
              {hideCloseButton ? (
                <span className={styles.closeButtonPlaceholder} aria-hidden="true" />
              ) : (
                <Dialog.Close className={styles.closeButton} aria-label={t('commonUi.close', 'Close')}>
                  <CrossIcon />
                </Dialog.Close>
              )}
            </div>
          )}
          <div className={cx(styles.body, hideHeader && styles.bodyNoHeader, contentClassName)}>{children}</div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
