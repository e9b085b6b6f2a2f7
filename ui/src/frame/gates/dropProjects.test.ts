// @vitest-environment jsdom
import { afterEach, describe, expect, it, vi } from "vitest";
import { installProjectDrop, type ProjectDropDeps } from "./dropProjects";
import { openTaskFile, taskFileFilter } from "./taskFile";

const file = (name: string, type = "") => new File(["x"], name, { type });

/** A drop event as the page sees it; jsdom has no DataTransfer of its own. */
function dragEvent(kind: "drop" | "dragover", files: File[]): DragEvent {
  const e = new Event(kind, { bubbles: true, cancelable: true }) as DragEvent;
  const items = files.map((f) => ({ kind: "file", type: f.type }));
  Object.defineProperty(e, "dataTransfer", { value: { files, items, types: ["Files"] } });
  return e;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

let off: (() => void) | null = null;
afterEach(() => {
  off?.();
  off = null;
});

function install(more: Partial<ProjectDropDeps> = {}) {
  const log: string[] = [];
  const deps: ProjectDropDeps = {
    portableOn: () => true,
    openPath: async (p) => void log.push(`open ${p}`),
    pickTaskFile: async () => void log.push("pick"),
    note: (t) => void log.push(`note ${t}`),
    requestPaths: async (names) => names.map((n) => `/real/${n}`),
    ...more,
  };
  off = installProjectDrop(deps);
  return log;
}

describe("dropped project files", () => {
  it("a project file with an image opens the project, then says the rest was skipped; areas never see the drop", async () => {
    const asked: string[][] = [];
    const log = install({ requestPaths: async (names) => (asked.push([...names]), names.map((n) => `/real/${n}`)) });
    const zone = vi.fn();
    document.body.addEventListener("drop", zone);
    const e = dragEvent("drop", [file("Эскиз.QNPROJECT"), file("photo.png", "image/png")]);
    document.body.dispatchEvent(e);
    await settle();
    document.body.removeEventListener("drop", zone);
    expect(e.defaultPrevented).toBe(true);
    expect(zone).not.toHaveBeenCalled();
    expect(asked).toEqual([["Эскиз.QNPROJECT"]]);
    expect(log).toEqual(["open /real/Эскиз.QNPROJECT", "note Открыты только файлы проекта; остальные файлы пропущены."]);
  });

  it("when not every path arrives, asks the user to pick the file", async () => {
    const log = install({ requestPaths: async () => null });
    document.body.dispatchEvent(dragEvent("drop", [file("a.qnproject"), file("b.qnproject")]));
    await settle();
    expect(log).toEqual(["note Не удалось узнать, где лежит файл проекта, — выберите его вручную.", "pick"]);
  });

  it.each([
    ["the portable feature is off", false, [file("a.qnproject")]],
    ["no project file is among them", true, [file("a.qnd"), file("b.png", "image/png")]],
  ])("leaves the drop alone when %s", async (_, portable, files) => {
    const log = install({ portableOn: () => portable });
    const e = dragEvent("drop", files);
    document.body.dispatchEvent(e);
    await settle();
    expect(e.defaultPrevented).toBe(false);
    expect(log).toEqual([]);
  });

  it.each([
    ["a file without a type", [file("a.qnproject")], true],
    ["only typed files", [file("b.png", "image/png")], false],
  ])("drag-over with %s is allowed: %s", (_, files, allowed) => {
    install();
    const e = dragEvent("dragover", files);
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(allowed);
  });
});

describe("task-file picker", () => {
  it("offers one filter for work, project and archive files and opens the choice", async () => {
    const opened: string[] = [];
    const pick = vi.fn(async () => "/w/a.qnd");
    await openTaskFile({ pick, openPath: async (p) => void opened.push(p) });
    expect(pick).toHaveBeenCalledWith([{ name: "Задача QN Veduzade", extensions: ["qnd", "qnproject", "zip"] }]);
    expect(taskFileFilter().name).toBe("Задача QN Veduzade");
    expect(opened).toEqual(["/w/a.qnd"]);
  });

  it.each([
    ["dismissed", () => Promise.resolve(null)],
    ["failing", () => Promise.reject(new Error("Command pick_open_file not found"))],
  ])("a %s dialog does nothing", async (_, pick) => {
    const openPath = vi.fn(async () => undefined);
    await expect(openTaskFile({ pick, openPath })).resolves.toBeUndefined();
    expect(openPath).not.toHaveBeenCalled();
  });
});
