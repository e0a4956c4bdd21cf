import { useQuery } from '@tanstack/react-query';
import { useMemo, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Loader, Modal, Tooltip, cx } from '../../components';
import { documentText, fetchLegalDocuments, visibleDocuments } from './legalDocuments';
import styles from './LegalDocumentsDialog.module.css';

export interface LegalDocumentsDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

export const legalDocumentsQueryKey = ['legal-documents'] as const;

export function LegalDocumentsDialog({ open, onOpenChange }: LegalDocumentsDialogProps) {
  const { t } = useTranslation();
  const query = useQuery({
    queryKey: legalDocumentsQueryKey,
    queryFn: fetchLegalDocuments,
    enabled: open,
    // Every opening asks again; the list received before stays on screen meanwhile.
    staleTime: 0,
  });
  const documents = useMemo(() => visibleDocuments(query.data), [query.data]);
  const [selectedId, setSelectedId] = useState<string | null>(null);

  // Closing forgets the selection, so the next opening starts at the first document again.
  const [wasOpen, setWasOpen] = useState(open);
  if (wasOpen !== open) {
    setWasOpen(open);
    if (!open) setSelectedId(null);
  }

  const title = t('documentationModal.title');
  const selected = documents.find((doc) => String(doc.id) === selectedId) ?? documents[0];
  let body;
  if (query.isPending && query.data === undefined) {
    body = (
      <div className={styles.loaderWrap}>
        <Loader />
      </div>
    );
  } else if (query.isError) {
    body = (
      <div className={styles.error} role="alert">
        {t('documentationModal.loadError')}
      </div>
    );
  } else if (documents.length === 0 || !selected) {
    body = <div className={styles.empty}>{t('documentationModal.empty')}</div>;
  } else {
    const text = documentText(selected, t('documentationModal.guestName'), new Date());
    body = (
      <div className={styles.layout}>
        <nav className={styles.sidebar} aria-label={title}>
          {documents.map((doc) => {
            const active = doc === selected;
            return (
              <Tooltip
                key={String(doc.id)}
                content={doc.title ?? ''}
                side="right"
                trigger={
                  <button
                    type="button"
                    className={cx(styles.tab, active && styles.tabActive)}
                    aria-selected={active}
                    onClick={() => setSelectedId(String(doc.id))}
                  >
                    <span className={styles.tabLabel}>{doc.title}</span>
                  </button>
                }
              />
            );
          })}
        </nav>
        <div className={styles.content}>
          {text ? <div className={styles.contentText}>{text}</div> : <div className={styles.empty}>{t('documentationModal.empty')}</div>}
        </div>
      </div>
    );
  }
  return (
    <Modal open={open} onOpenChange={onOpenChange} title={title} className={styles.dialog} contentClassName={styles.body}>
      {body}
    </Modal>
  );
}
