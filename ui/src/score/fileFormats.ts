// Which files the open and save dialogs offer, and how the browser fallbacks name them.
export const SCORE_EXTENSIONS = ['gp', 'gp3', 'gp4', 'gp5', 'gpx', 'musicxml', 'mxml', 'xml', 'capx'] as const;
export const SCORE_FILTER_NAME = 'Guitar Pro';
export const SCORE_ACCEPT_LIST = SCORE_EXTENSIONS.map((ext) => `.${ext}`).join(',');

export const SAVE_FILTER_NAME = 'Guitar Pro 7';
export const SAVE_EXTENSION = 'gp';
export const SAVE_MIME_TYPE = 'application/gp';

export const IMAGE_EXTENSIONS = ['jpg', 'jpeg', 'png', 'webp', 'gif'] as const;
export const IMAGE_FILTER_NAME = 'Images';
export const IMAGE_ACCEPT_LIST = 'image/jpeg,image/png,image/webp,image/gif';

const IMAGE_TYPES: Record<string, string> = {
  jpg: 'image/jpeg',
  jpeg: 'image/jpeg',
  png: 'image/png',
  webp: 'image/webp',
  gif: 'image/gif',
};

export function imageTypeOf(name: string): string {
  const dot = name.lastIndexOf('.');
  const ext = dot < 0 ? name : name.slice(dot + 1);
  return IMAGE_TYPES[ext.toLowerCase()] ?? 'application/octet-stream';
}
