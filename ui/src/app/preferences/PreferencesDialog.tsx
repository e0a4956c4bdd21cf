// The preferences window of the main window: five pages in a side bar. The audio page's provider
// lives only while that page is shown in an open dialog.
import { observer } from 'mobx-react-lite';
import { useLayoutEffect, useRef, useState, type CSSProperties } from 'react';
import { useTranslation } from 'react-i18next';
import { Modal } from '../../components/Modal/Modal';
import { cx } from '../../components/classNames';
import { PreferencesAudioProvider } from './PreferencesAudioProvider';
import { AudioPage } from './AudioPage';
import { GeneralPage, PlaybackPage, PluginsPage, FilesPage } from './SettingsPages';
import styles from './PreferencesDialog.module.css';

export const preferencesPages = ['general', 'playback', 'audioMidi', 'plugins', 'files'] as const;
export type PreferencesPageId = (typeof preferencesPages)[number];

const EDGE_PX = 16;

export interface PreferencesDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  initialTab?: PreferencesPageId;
}

/** The top at which the dialog stays while its pages change: centred once, never above 16 px. */
export function pinnedTop(windowHeight: number, dialogHeight: number): number {
  return Math.max(EDGE_PX, Math.round((windowHeight - dialogHeight) / 2));
}

export const PreferencesDialog = observer(function PreferencesDialog({ open, onOpenChange, initialTab }: PreferencesDialogProps) {
  const { t } = useTranslation('common');
  const [page, setPage] = useState<PreferencesPageId>(initialTab ?? 'general');
  const [top, setTop] = useState<number | null>(null);
  const content = useRef<HTMLDivElement | null>(null);
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    // Each opening starts on the page asked for; closing releases the pin.
    setWasOpen(open);
    setPage(initialTab ?? 'general');
    if (!open) setTop(null);
  }
  useLayoutEffect(() => {
    if (!open || top !== null) return;
    const frame = requestAnimationFrame(() => {
      const height = content.current?.getBoundingClientRect().height ?? 0;
      setTop(pinnedTop(window.innerHeight, height));
    });
    return () => cancelAnimationFrame(frame);
  }, [open, top]);
  const style: CSSProperties | undefined =
    top === null ? undefined : ({ '--preferences-top': `${top}px`, maxHeight: `calc(100vh - ${EDGE_PX + top}px)` } as CSSProperties);
  return (
    <Modal
      open={open}
      onOpenChange={onOpenChange}
      title={t('preferences.title')}
      className={cx(styles.dialog, top !== null && styles.pinned)}
      dialogStyle={style}
      contentRef={content}
    >
      <div className={styles.body}>
        <nav className={styles.pageList} aria-label={t('preferences.title')}>
          {preferencesPages.map((id) => (
            <button
              key={id}
              type="button"
              className={cx(styles.pageButton, id === page && styles.pageButtonActive)}
              aria-current={id === page ? 'page' : undefined}
              onClick={() => setPage(id)}
            >
              {t(`preferences.tabs.${id}`)}
            </button>
          ))}
        </nav>
        <div className={styles.pageArea}>
          {page === 'general' && <GeneralPage />}
          {page === 'playback' && <PlaybackPage />}
          {page === 'audioMidi' && (
            <PreferencesAudioProvider enabled={open}>
              <AudioPage />
            </PreferencesAudioProvider>
          )}
          {page === 'plugins' && <PluginsPage />}
          {page === 'files' && <FilesPage />}
        </div>
      </div>
    </Modal>
  );
});
