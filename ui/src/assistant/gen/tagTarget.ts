// The prompt field that last took focus, so a modified click on an element
// tile elsewhere can put that element's tag at its caret.
export interface TagTarget {
  id: string;
  el: HTMLElement;
  insert(tag: string): void;
}

let current: TagTarget | null = null;

export function setTagTarget(target: TagTarget): void {
  current = target;
}

/** Ends the registration, but only of the field that made it. */
export function clearTagTarget(id: string): void {
  if (current?.id === id) current = null;
}

export function tagTarget(): TagTarget | null {
  return current && current.el.isConnected ? current : null;
}
