// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../../testing/mountRoot";

const native = vi.hoisted(() => ({ preview: vi.fn(), save: vi.fn(), progress: null as null | ((p: unknown) => void) }));
vi.mock("../../core/native/support", () => ({
  supportApi: native,
  onSupportFileProgress: vi.fn(async (h: (p: unknown) => void) => {
    native.progress = h;
    return () => (native.progress = null);
  }),
}));

import { loadUiPrefs } from "../../core/settings/ui";
import { supportResetForTests } from "../inbox/state";
import { MessageFiles } from "./Files";

const view = mountRoot();
const q = (sel: string) => view.host.querySelector(sel);
const pic = (id: string) => ({ id, name: `${id}.png`, size: 2048, mime: "image/png", inline_safe: true });
const doc = { id: "d1", name: "C:\\dir\\отчёт.pdf", size: 3 * 1024 * 1024, mime: "application/pdf", inline_safe: false };

let seen: ((entries: { isIntersecting: boolean }[]) => void)[] = [];
class FakeObserver {
  constructor(cb: (entries: { isIntersecting: boolean }[]) => void) {
    seen.push(cb);
  }
  observe() {}
  disconnect() {}
}

beforeEach(() => {
  loadUiPrefs({ lang: "ru" });
  supportResetForTests();
  native.preview.mockReset();
  native.save.mockReset();
  seen = [];
  vi.stubGlobal("IntersectionObserver", FakeObserver);
});

describe("files of a message", () => {
  it("loads a thumbnail only once it is in view", async () => {
    native.preview.mockResolvedValue({ data: "data:image/png;base64,AA==", bytes: 1, cached: false });
    await view.renderAsync(<MessageFiles files={[pic("p1")]} />);
    expect(q("[data-sup-thumb='p1']")?.textContent).toBe("Загружается…");
    expect(native.preview).not.toHaveBeenCalled();
    await act(async () => seen.forEach((cb) => cb([{ isIntersecting: true }])));
    expect(native.preview).toHaveBeenCalledTimes(1);
    expect(q("[data-sup-thumb='p1'] img")?.getAttribute("src")).toBe("data:image/png;base64,AA==");
  });

  it("turns a picture gone from the server into a row with the message and no button", async () => {
    native.preview.mockRejectedValue("support:file_gone");
    await view.renderAsync(<MessageFiles files={[pic("p2")]} />);
    await act(async () => seen.forEach((cb) => cb([{ isIntersecting: true }])));
    expect(q("[data-sup-thumb]")).toBeNull();
    expect(q("[data-sup-file='p2'] [data-sup-file-err]")?.textContent).toContain("Файл удалён с сервера");
    expect(q("[data-sup-file='p2'] [data-sup-save]")).toBeNull();
  });

  it("saves with progress, shows the saved state, and nothing when the dialog was cancelled", async () => {
    await view.renderAsync(<MessageFiles files={[doc]} />);
    expect(q("[data-sup-file='d1']")?.textContent).toContain("отчёт.pdf");
    expect(q("[data-sup-file='d1']")?.textContent).toContain("3.0 МБ");
    let finish!: (v: unknown) => void;
    native.save.mockReturnValueOnce(new Promise((r) => (finish = r)));
    await act(async () => (q("[data-sup-save]") as HTMLElement).click());
    expect(native.save).toHaveBeenCalledWith("d1", "C:\\dir\\отчёт.pdf");
    await act(async () => native.progress?.({ id: "d1", done: 512, total: 1024 }));
    expect(q("[data-sup-save]")?.textContent).toBe("Скачивается… 50%");
    expect(q("[data-sup-progress]")?.getAttribute("data-sup-progress")).toBe("50");
    await act(async () => finish(null));
    expect(q("[data-sup-saved]")).toBeNull();
    expect(q("[data-sup-file-err]")).toBeNull();
    native.save.mockResolvedValueOnce({ path: "/home/u/отчёт.pdf", bytes: 3 });
    await act(async () => (q("[data-sup-save]") as HTMLElement).click());
    expect(q("[data-sup-saved]")?.textContent).toBe("Сохранено");
    expect(q("[data-sup-reveal]")).not.toBeNull();
  });

  it.each([
    ["support:file_big", "Файл слишком большой"],
    ["net:timeout", "Не удалось скачать: "],
  ])("shows a failed save %s", async (code, text) => {
    native.save.mockRejectedValueOnce(code);
    await view.renderAsync(<MessageFiles files={[doc]} />);
    await act(async () => (q("[data-sup-save]") as HTMLElement).click());
    expect(q("[data-sup-file-err]")?.textContent).toContain(text);
    expect(q("[data-sup-save]")).not.toBeNull();
  });
});
