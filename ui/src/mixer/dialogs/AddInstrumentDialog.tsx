import { useTranslation } from 'react-i18next';
import { Modal } from '../../components';
import { cx } from '../../components/classNames';
import { categoryCards, instrumentCategories } from '../instrumentCatalog';
import { categoryTextKey } from '../instrumentSettings';
import styles from './TrackDialogs.module.css';

interface AddInstrumentDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  onCategorySelect(categoryKey: string): void;
}

/** One card per instrument category; choosing one closes the dialog and opens the settings for it. */
export function AddInstrumentDialog({ open, onOpenChange, onCategorySelect }: AddInstrumentDialogProps) {
  const { t } = useTranslation('common');
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={t('trackPanel.addInstrument.title', 'add instrument')}>
      <div className={styles.cards} data-dialog="add-instrument">
        {categoryCards.map((card) => (
          <button
            key={card.key}
            type="button"
            className={cx(styles.card, card.compact && styles.cardCompact, card.key === 'bass' && styles.cardBass)}
            data-category={card.key}
            onClick={() => {
              onOpenChange(false);
              onCategorySelect(card.key);
            }}
          >
            <span className={styles.cardArt} aria-hidden="true" />
            <span className={card.compact ? styles.cardLabelCompact : styles.cardLabel}>
              {t(`trackPanel.category.${categoryTextKey(card.key)}`, { defaultValue: instrumentCategories.get(card.key)?.label ?? card.key })}
            </span>
          </button>
        ))}
      </div>
    </Modal>
  );
}
