// Drawn over the score area while a file is dragged over the window.
import { observer } from 'mobx-react-lite';
import { useTranslation } from 'react-i18next';
import { cx } from '../components';
import { useRootStore } from '../app/rootStoreContext';
import styles from './FileDropOverlay.module.css';

export const FileDropOverlay = observer(function FileDropOverlay() {
  const { t } = useTranslation();
  const { fileDrop } = useRootStore();
  if (!fileDrop.isDragging) return null;
  const valid = fileDrop.isGuitarProFile;
  return (
    <div className={cx(styles.overlay, valid ? styles.valid : styles.invalid)} data-file-drop={valid ? 'valid' : 'invalid'} aria-hidden="true">
      <div className={styles.box}>
        <span className={styles.highlight}>{t('fileDrop.hintHighlight')}</span>
        {t('fileDrop.hintSuffix')}
      </div>
    </div>
  );
});
