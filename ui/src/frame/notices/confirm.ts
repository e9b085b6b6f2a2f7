// confirmDialog(): the in-page confirmation as a promise. Requests wait in
// line; the host shows the first one and answers it when the user decides.

export type ConfirmTone = "danger" | "accent";

export interface ConfirmOptions {
  title: string;
  message?: string;
  confirmLabel?: string;
  cancelLabel?: string;
  tone?: ConfirmTone;
}

export interface ConfirmRequest extends ConfirmOptions {
  id: number;
  answer: (ok: boolean) => void;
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
  return new Promise<boolean>((resolve) => {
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
