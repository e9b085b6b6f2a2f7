// confirmDialog(): the in-page confirmation as a promise. Requests wait in
// line; the host shows the first one and answers it when the user decides.

export type ConfirmTone = "danger" | "accent";

export interface ConfirmOptions {
  title: string;
  message?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: ConfirmTone;
  /** A second way on, beside the confirm button; the cancel button, Escape and the backdrop still answer no. */
  otherLabel?: string;
}

export type ConfirmAnswer = boolean | "other";

export interface ConfirmRequest extends ConfirmOptions {
  id: number;
  answer: (ok: ConfirmAnswer) => void;
}

type Listener = (request: ConfirmRequest | null) => void;

const queue: ConfirmRequest[] = [];
const listeners = new Set<Listener>();
let lastId = 0;

function publish(): void {
  const first = queue[0] ?? null;
  for (const listener of [...listeners]) listener(first);
}

export function confirmDialog(options: ConfirmOptions): Promise<boolean> {
  return ask(options).then((a) => a === true);
}

/** Two choices and a way out: "confirm", "other", or null when the user backs out. */
export function choiceDialog(options: ConfirmOptions & { otherLabel: string }): Promise<"confirm" | "other" | null> {
  return ask(options).then((a) => (a === true ? "confirm" : a === "other" ? "other" : null));
}

function ask(options: ConfirmOptions): Promise<ConfirmAnswer> {
  return new Promise<ConfirmAnswer>((resolve) => {
    lastId += 1;
    const id = lastId;
    let settled = false;
    queue.push({
      ...options,
      id,
      answer: (ok) => {
        if (settled) return;
        settled = true;
        const at = queue.findIndex((r) => r.id === id);
        if (at >= 0) queue.splice(at, 1);
        resolve(ok);
        publish();
      },
    });
    if (queue.length === 1) publish();
  });
}

export function pendingConfirm(): ConfirmRequest | null {
  return queue[0] ?? null;
}

export function subscribeConfirm(listener: Listener): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}
