import { invoke } from './native';

export interface DialogFilter {
  name: string;
  extensions: string[];
}

export interface OpenDialogOptions {
  title?: string;
  directory?: boolean;
  multiple?: boolean;
  filters?: DialogFilter[];
}

export interface SaveDialogOptions {
  title?: string;
  defaultPath?: string;
  filters?: DialogFilter[];
}

/** A path, a list of paths, or null when the user cancelled. */
export type OpenDialogAnswer = string | string[] | null;

export function openDialog(options: OpenDialogOptions = {}): Promise<OpenDialogAnswer> {
  return invoke<OpenDialogAnswer>('plugin:dialog|open', { options });
}

/** The chosen path, or null when the user cancelled. */
export function saveDialog(options: SaveDialogOptions = {}): Promise<string | null> {
  return invoke<string | null>('plugin:dialog|save', { options });
}

/** Every path of an open-dialog answer, whatever its shape. */
export function pathList(answer: OpenDialogAnswer): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export async function message(text: string): Promise<void> {
  await invoke('plugin:dialog|message', { message: text });
}

/** True only when the user confirmed. */
export async function confirm(text: string): Promise<boolean> {
  return (await invoke('plugin:dialog|confirm', { message: text })) === true;
}
