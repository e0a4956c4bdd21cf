import { makeAutoObservable } from 'mobx';

export type PluginChainHost = 'trackList' | 'mixer';

/** Where the plug-in chain panel is hosted. */
export class PluginChainUiStore {
  host: PluginChainHost = 'trackList';

  constructor() {
    makeAutoObservable(this, {}, { autoBind: true });
  }

  setHost(host: PluginChainHost): void {
    this.host = host;
  }

  openFromTrackList(): void {
    this.host = 'trackList';
  }

  openFromMixer(): void {
    this.host = 'mixer';
  }

  getSnapshot(): { pluginChainHost: PluginChainHost } {
    return { pluginChainHost: this.host };
  }

  applySnapshot(snapshot: { pluginChainHost: PluginChainHost }): void {
    this.host = snapshot.pluginChainHost;
  }
}
