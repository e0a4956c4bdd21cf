import { action, makeObservable, observable } from 'mobx';
import { isGuitarProFileName } from './paths';

// Only colours the drop overlay: a MusicXML or Capella file looks invalid but opens all the same.
export class FileDropStore {
  isDragging = false;
  isGuitarProFile = true;

  constructor() {
    makeObservable(this, { isDragging: observable, isGuitarProFile: observable, setDragging: action.bound });
  }

  setDragging(dragging: boolean, fileName?: string): void {
    this.isDragging = dragging;
    if (!dragging) this.isGuitarProFile = true;
    else if (fileName !== undefined) this.isGuitarProFile = isGuitarProFileName(fileName);
  }
}
