// Types of the desktop framework's plug-ins (plugins.js).
import type { UnlistenFn } from './core.js';

export type DirectoryRole = 'AppConfig' | 'AppData' | 'AppLocalData' | 'AppLog' | 'AppCache' | 'Download' | 'Home' | 'Temp';
export interface FsOptions { baseDir?: DirectoryRole; recursive?: boolean; append?: boolean; create?: boolean; [key: string]: unknown }
export interface DirEntry { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }
export interface FileInfo { size: number; isDirectory: boolean; isFile: boolean; mtime: number | null; [key: string]: unknown }
export interface DialogFilter { name: string; extensions: string[] }
export interface OpenDialogOptions { multiple?: boolean; directory?: boolean; filters?: DialogFilter[]; defaultPath?: string; title?: string }
export interface SaveDialogOptions {
  filters?: DialogFilter[];
  defaultPath?: string;
  title?: string;
  /** A name typed without an extension gets the first filter's, before the dialog asks about replacing. */
  addExtension?: boolean;
}

export const app: {
  getName(): Promise<string>;
  getVersion(): Promise<string>;
  getIdentifier(): Promise<string>;
  getFrameworkVersion(): Promise<string>;
};
export const path: {
  resolveDirectory(directory: DirectoryRole, p?: string): Promise<string>;
  appLogDir(): Promise<string>;
  appConfigDir(): Promise<string>;
  downloadDir(): Promise<string>;
  /** The downloads folder, created (0700) when missing; fails with the reason when it cannot be. */
  ensureDownloadDir(): Promise<string>;
  join(...paths: string[]): Promise<string>;
  normalize(p: string): Promise<string>;
  basename(p: string, ext?: string): Promise<string>;
  dirname(p: string): Promise<string>;
  extname(p: string): Promise<string>;
  isAbsolute(p: string): Promise<boolean>;
};
export interface FileHandle { rid: number; write(data: Uint8Array): Promise<number>; close(): Promise<void> }
export const fs: {
  exists(p: string, options?: FsOptions): Promise<boolean>;
  readTextFile(p: string, options?: FsOptions): Promise<string>;
  /** The file's bytes, fetched as binary from the desktop (or decoded from base64 text where it answers that). */
  readFile(p: string, options?: FsOptions): Promise<Uint8Array>;
  readTail(p: string, maxBytes: number, options?: FsOptions): Promise<Uint8Array>;
  writeTextFile(p: string, data: string, options?: FsOptions): Promise<void>;
  writeFile(p: string, data: Uint8Array, options?: FsOptions): Promise<void>;
  mkdir(p: string, options?: FsOptions): Promise<void>;
  readDir(p: string, options?: FsOptions): Promise<DirEntry[]>;
  stat(p: string, options?: FsOptions): Promise<FileInfo>;
  open(p: string, options?: FsOptions): Promise<FileHandle>;
};
export const dialog: {
  ask(message: string, options?: Record<string, unknown>): Promise<boolean>;
  confirm(message: string, options?: Record<string, unknown>): Promise<boolean>;
  message(message: string, options?: Record<string, unknown>): Promise<void>;
  open(options?: OpenDialogOptions): Promise<string | string[] | null>;
  save(options?: SaveDialogOptions): Promise<string | null>;
};
export class Store {
  readonly rid: number;
  static load(name: string, options?: Record<string, unknown>): Promise<Store>;
  static get(name: string): Promise<Store | null>;
  get<T = unknown>(key: string): Promise<T | undefined>;
  set(key: string, value: unknown): Promise<void>;
  has(key: string): Promise<boolean>;
  delete(key: string): Promise<boolean>;
  clear(): Promise<void>;
  reset(): Promise<void>;
  keys(): Promise<string[]>;
  values(): Promise<unknown[]>;
  entries(): Promise<Array<[string, unknown]>>;
  length(): Promise<number>;
  save(): Promise<void>;
  reload(): Promise<void>;
  close(): Promise<void>;
}
export const opener: { openUrl(url: string): Promise<void>; revealItemInDir(p: string): Promise<void> };
export const deepLink: { getCurrent(): Promise<string[] | null>; onOpenUrl(handler: (urls: string[]) => void): Promise<UnlistenFn> };
export const process: { exit(code?: number): Promise<void>; relaunch(): Promise<void> };
export const updater: {
  check(): Promise<unknown>;
  download(): Promise<unknown>;
  install(): Promise<unknown>;
  downloadAndInstall(): Promise<unknown>;
  onProgress(handler: (payload: unknown) => void): Promise<UnlistenFn>;
};

export interface CatalogReply {
  status: number;
  headers: Record<string, string>;
  /** The text of a JSON or failed answer; the bytes of a successful binary one. */
  body: string | Uint8Array;
}
export const catalog: {
  request(method: 'GET' | 'POST' | 'DELETE', path: string, options?: { binary?: boolean; maxBytes?: number }): Promise<CatalogReply>;
};
