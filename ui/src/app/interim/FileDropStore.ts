import { makeAutoObservable } from 'mobx';

/** Whether a file is being dragged over the main window. */
export class FileDropStore {
  isDragging = false;

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  setDragging(value: boolean): void {
    this.isDragging = value;
  }
}
