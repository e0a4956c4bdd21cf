import { observer } from 'mobx-react-lite';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { Button, Checkbox, Modal, Select } from '../../components';
import { pickImageFile } from '../../score/fileAccess';
import { useRootStore } from '../rootStoreContext';
import { BUG_REPORT_CATEGORIES, MAX_SCREENSHOTS, categoryLabelKey, attachmentId, pastedScreenshot, submitBugReport, type BugReportCategory } from './bugReport';
import { buildDiagnosticsArchive, collectDiagnostics } from './diagnosticsArchive';
import styles from './BugReportDialog.module.css';

export interface BugReportDialogProps {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}

interface Attachment {
  id: string;
  file: File;
}

const DEFAULT_CATEGORY: BugReportCategory = 'other';

export const BugReportDialog = observer(function BugReportDialog({ open, onOpenChange }: BugReportDialogProps) {
  const { t } = useTranslation();
  const root = useRootStore();
  const [category, setCategory] = useState<BugReportCategory>(DEFAULT_CATEGORY);
  const [description, setDescription] = useState('');
  const [includeDiagnostics, setIncludeDiagnostics] = useState(true);
  const [attachments, setAttachments] = useState<Attachment[]>([]);
  const [submitting, setSubmitting] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const countRef = useRef(0);
  countRef.current = attachments.length;

  const reset = () => {
    setCategory(DEFAULT_CATEGORY);
    setDescription('');
    setIncludeDiagnostics(true);
    setAttachments([]);
    setSubmitting(false);
    setError(null);
  };

  const addScreenshot = (file: File) => {
    setAttachments((list) => {
      if (list.length >= MAX_SCREENSHOTS) return list;
      let id = attachmentId(Date.now());
      while (list.some((a) => a.id === id)) id = attachmentId(Date.now());
      return [...list, { id, file }];
    });
  };

  useEffect(() => {
    if (!open) return undefined;
    const onPaste = (event: ClipboardEvent) => {
      const items = event.clipboardData?.items;
      if (!items) return;
      const file = pastedScreenshot(items, Date.now());
      if (!file) return;
      event.preventDefault();
      event.stopPropagation();
      addScreenshot(file);
    };
    window.addEventListener('paste', onPaste, true);
    return () => window.removeEventListener('paste', onPaste, true);
  }, [open]);

  const close = (next: boolean) => {
    if (!next) reset();
    onOpenChange(next);
  };

  const pick = async () => {
    const file = await pickImageFile();
    if (file && countRef.current < MAX_SCREENSHOTS) addScreenshot(file);
  };

  const send = async () => {
    setSubmitting(true);
    setError(null);
    try {
      const diagnostics = includeDiagnostics ? collectDiagnostics() : undefined;
      const archive = includeDiagnostics ? await buildDiagnosticsArchive() : undefined;
      await submitBugReport({
        category,
        description,
        includeDiagnostics,
        diagnostics,
        archive,
        screenshots: attachments.map((a) => a.file),
      });
      close(false);
      root.toast.success(t('toast.success.bugReportSent'));
    } catch (failure) {
      const message = failure instanceof Error && failure.message ? failure.message : t('bugReportModal.submitError');
      setError(message);
      setSubmitting(false);
      root.toast.error(t('toast.error.operationFailed'));
    }
  };

  const canSend = description.trim() !== '' && !submitting;
  return (
    <Modal
      open={open}
      onOpenChange={close}
      title={t('bugReportModal.title')}
      preventOutsideClose={submitting}
      className={styles.dialog}
    >
      <div className={styles.form}>
        <p className={styles.caption}>{t('bugReportModal.caption')}</p>
        <label className={styles.field}>
          <span className={styles.label}>{t('bugReportModal.categoryLabel')}</span>
          <Select
            options={BUG_REPORT_CATEGORIES.map((value) => ({ value, label: t(`bugReportModal.categories.${categoryLabelKey(value)}`) }))}
            value={category}
            onValueChange={(value) => setCategory(value as BugReportCategory)}
            placeholder={t('bugReportModal.categoryPlaceholder')}
            disabled={submitting}
          />
        </label>
        <label className={styles.field}>
          <span className={styles.label}>{t('bugReportModal.descriptionLabel')}</span>
          <textarea
            className={styles.textarea}
            rows={3}
            value={description}
            placeholder={t('bugReportModal.descriptionPlaceholder')}
            disabled={submitting}
            onChange={(e) => setDescription(e.target.value)}
          />
        </label>
        <div className={styles.field}>
          <span className={styles.label}>{t('bugReportModal.screenshotLabel')}</span>
          <button
            type="button"
            className={styles.addButton}
            disabled={submitting || attachments.length >= MAX_SCREENSHOTS}
            onClick={() => void pick()}
          >
            {t('bugReportModal.addScreenshot')}
          </button>
          {attachments.length > 0 && (
            <ul className={styles.attachments}>
              {attachments.map(({ id, file }) => (
                <li key={id} className={styles.attachment}>
                  <span className={styles.attachmentName}>{file.name}</span>
                  <button
                    type="button"
                    className={styles.removeButton}
                    aria-label={t('bugReportModal.removeScreenshot', { name: file.name })}
                    disabled={submitting}
                    onClick={() => setAttachments((list) => list.filter((a) => a.id !== id))}
                  >
                    ×
                  </button>
                </li>
              ))}
            </ul>
          )}
        </div>
        <Checkbox
          checked={includeDiagnostics}
          onCheckedChange={setIncludeDiagnostics}
          label={t('bugReportModal.includeDiagnostics')}
          disabled={submitting}
        />
        {error && (
          <p className={styles.error} role="alert">
            {error}
          </p>
        )}
        <div className={styles.actions}>
          <Button onClick={() => close(false)} disabled={submitting}>
            {t('bugReportModal.cancel')}
          </Button>
          <Button onClick={() => void send()} disabled={!canSend}>
            {submitting ? t('bugReportModal.submitting') : t('bugReportModal.submit')}
          </Button>
        </div>
      </div>
    </Modal>
  );
});
