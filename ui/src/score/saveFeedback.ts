import { toastFileResult, type SaveResult, type ToastSink } from './fileAccess';
import { saveFailureMessage, type SaveFailure } from './saveFailure';

type Translate = (key: string, values?: Record<string, string>) => string;

/**
 * What the user is shown of one save: every failure with its reason as it happens (a failed Save
 * before Save As opens), then the result; a failure already told is not told again as the bare
 * "Failed to save file".
 */
export class SaveFeedback {
  private told = false;

  constructor(
    private readonly toast: ToastSink,
    private readonly t: Translate,
    private readonly successKey: string,
    private readonly errorKey: string,
  ) {}

  readonly onFailure = (failure: SaveFailure): void => {
    this.told = true;
    this.toast.error(saveFailureMessage(this.t, failure));
  };

  report(result: SaveResult): void {
    if (result === 'failed' && this.told) return;
    toastFileResult(this.toast, this.t, result, this.successKey, this.errorKey);
  }
}
