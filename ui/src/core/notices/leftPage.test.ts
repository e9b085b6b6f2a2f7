// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";

type Raisers = typeof import("./toast") & typeof import("./notice");

// Each page has its own copy of these modules; the window is shared.
async function pageModules(): Promise<Raisers> {
  vi.resetModules();
  return { ...(await import("./toast")), ...(await import("./notice")) };
}

let restore: (() => void) | null = null;

// The window shows the new page's document from now on.
function reload(): void {
  const own = Object.getOwnPropertyDescriptor(window, "document");
  const next = document.implementation.createHTMLDocument("new");
  Object.defineProperty(window, "document", { configurable: true, get: () => next });
  restore = () => {
    if (own) Object.defineProperty(window, "document", own);
    else delete (window as { document?: Document }).document;
  };
}

afterEach(() => {
  restore?.();
  restore = null;
});

describe("a page that was left for a newer one", () => {
  it("raises no toast of any kind on the shared window and no notice, while the new page's own show", async () => {
    const old = await pageModules();
    const seen: string[] = [];
    const onToast = (e: Event) => seen.push(old.toastFromEvent(e)?.msg ?? "?");
    window.addEventListener(old.TOAST_EVENT, onToast);
    try {
      old.toast("до перезагрузки");
      expect(seen).toEqual(["до перезагрузки"]);

      reload();
      old.toast("Прямоугольник · 400 × 300", { label: "Отменить", run: () => undefined });
      old.bigToast("Сохранено");
      old.timedToast("Пора", 5000);
      old.notify("Не удалось сохранить картинку: нет проекта");
      expect(seen).toEqual(["до перезагрузки"]);
      expect(old.currentNotice()).toBeNull();

      const fresh = await pageModules();
      fresh.toast("новая страница");
      fresh.notify("готово", "ok");
      expect(seen).toEqual(["до перезагрузки", "новая страница"]);
      expect(fresh.currentNotice()).toMatchObject({ text: "готово", kind: "ok" });
    } finally {
      window.removeEventListener(old.TOAST_EVENT, onToast);
    }
  });
});
