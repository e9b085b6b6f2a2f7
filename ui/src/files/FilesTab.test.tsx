// @vitest-environment jsdom
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { mountRoot } from "../testing/mountRoot";
import { diskInvoke, fakeDisk, unitDoc } from "./testDisk";

const invoke = vi.fn();
vi.mock("../core/bridge", () => ({
  invoke: (...a: unknown[]) => invoke(...a),
  invokeBinary: async () => "raw",
  listen: async () => () => undefined,
  postPageMessage: () => undefined,
}));

// jsdom's Blob cannot hand out its bytes; the upload reads them this way.
Blob.prototype.arrayBuffer ??= function (this: Blob) {
  return new Promise<ArrayBuffer>((resolve) => {
    const reader = new FileReader();
    reader.onload = () => resolve(reader.result as ArrayBuffer);
    reader.readAsArrayBuffer(this);
  });
};

const { FilesTab, MEDIA_DRAG, rowMenuAt } = await import("./FilesTab");
const { addLink, addRefs, cloudUrl, moveEntry, parseEntries } = await import("./filesTabEntries");

describe("entries", () => {
  it.each([
    ["drive.google.com/x", "https://drive.google.com/x"],
    ["HTTP://a.ru", "HTTP://a.ru"],
    ["https://a.ru", "https://a.ru"],
    ["  yadi.sk/d/1 ", "https://yadi.sk/d/1"],
    ["httpsfoo.ru", "https://httpsfoo.ru"],
  ])("the address %s is stored as %s", (typed, want) => expect(cloudUrl(typed)).toBe(want));

  it("a link without a name is named by its address; one row referenced once", () => {
    const links = addLink([], "", "disk.ru/a");
    expect(links[0]).toMatchObject({ kind: "link", url: "https://disk.ru/a", name: "disk.ru/a" });
    const refs = addRefs(addRefs(links, ["m1"]), ["m1", "m2", "m2"]);
    expect(refs.filter((e) => e.kind === "ref").map((e) => (e as { mediaId: string }).mediaId)).toEqual(["m1", "m2"]);
  });

  it.each([
    ["", []],
    ["{bad", []],
    ['[{"id":"1","kind":"ref"},{"id":"2","kind":"ref","mediaId":"m"},{"kind":"link","url":"x"}]', ["2"]],
  ])("reads %s", (value, ids) => expect(parseEntries(value).map((e) => e.id)).toEqual(ids));

  it("moves an entry before another or to the end", () => {
    const list = parseEntries(
      JSON.stringify(["a", "b", "c"].map((id) => ({ id, kind: "ref", mediaId: id }))),
    );
    expect(moveEntry(list, "c", "a").map((e) => e.id)).toEqual(["c", "a", "b"]);
    expect(moveEntry(list, "a", null).map((e) => e.id)).toEqual(["b", "c", "a"]);
  });
});

describe("FilesTab", () => {
  const view = mountRoot();
  let saved: string[];
  let value: string;
  const setup = () => {
    const fixture = unitDoc();
    fixture.store.save((d) => ({
      ...d,
      projects: [{ id: "p1", name: "Клиент" }],
      tasks: [{ id: "t1", title: "Бриф", projectId: "p1" }],
      media: [
        { id: "m1", projectId: "p1", ownerId: "p1", homeId: "t1", name: "logo.svg", size: 2048, at: "2026-03-04T10:00:00Z" },
        { id: "m2", projectId: "p1", ownerId: "p1", homeId: "t9", name: "pack.zip", size: 3 * 1024 * 1024 },
      ],
    }));
    return fixture;
  };
  let fixture: ReturnType<typeof setup>;
  const draw = () =>
    act(() =>
      view.render(<FilesTab value={value} onSave={(v) => (saved.push(v), (value = v))} objectId="t1" store={fixture.store} />),
    );
  beforeEach(() => {
    invoke.mockReset();
    invoke.mockImplementation(diskInvoke(fakeDisk({})));
    saved = [];
    value = "";
    fixture = setup();
  });

  function dropRow(mediaId: string): void {
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", {
      value: { getData: (type: string) => (type === MEDIA_DRAG ? mediaId : ""), files: [] },
    });
    act(() => void view.host.querySelector(".qn-files-tab")!.dispatchEvent(event));
    draw();
  }

  it("adds one reference for the same library row dropped twice", () => {
    draw();
    expect(view.host.textContent).toContain("Брифы, логотипы");
    dropRow("m2");
    dropRow("m2");
    expect(parseEntries(value).map((e) => (e as { mediaId?: string }).mediaId)).toEqual(["m2"]);
    expect(saved).toHaveLength(2);
    const row = view.host.querySelector("[data-entry-id]")!;
    expect(row.textContent).toContain("pack.zip");
    expect(row.textContent).toContain("⧉ инстанс");
    expect(row.textContent).toContain("3 МБ");
  });

  it("stores a typed address with https in front", () => {
    draw();
    const cloud = [...view.host.querySelectorAll("button")].find((b) => b.textContent === "🔗 Ссылка на облако")!;
    act(() => cloud.click());
    const [name, url] = [...view.host.querySelectorAll<HTMLInputElement>(".qn-files-tab__cloud input")];
    const type = (input: HTMLInputElement, text: string) => {
      const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
      set.call(input, text);
      input.dispatchEvent(new Event("input", { bubbles: true }));
    };
    act(() => type(name!, "Исходники клиента"));
    act(() => type(url!, "disk.yandex.ru/d/abc"));
    act(() => view.host.querySelector<HTMLFormElement>(".qn-files-tab__cloud")!.requestSubmit());
    expect(parseEntries(value)).toEqual([
      expect.objectContaining({ kind: "link", name: "Исходники клиента", url: "https://disk.yandex.ru/d/abc" }),
    ]);
  });

  it("removing a reference leaves the media row and its file", () => {
    value = JSON.stringify([{ id: "e1", kind: "ref", mediaId: "m1" }, { id: "e2", kind: "ref", mediaId: "gone" }]);
    draw();
    const rows = [...view.host.querySelectorAll("[data-entry-id]")];
    expect(rows[0]!.textContent).not.toContain("инстанс");
    expect(rows[1]!.textContent).toContain("файл удалён из библиотеки");
    expect(rows[1]!.textContent).toContain("нет в библиотеке");
    act(() => rows[0]!.querySelector<HTMLButtonElement>(".qn-files-tab__remove")!.click());
    expect(parseEntries(value).map((e) => e.id)).toEqual(["e2"]);
    expect(fixture.doc().media.map((r) => r.id)).toEqual(["m1", "m2"]);
    const touching = invoke.mock.calls.map(([c]) => c).filter((c) => /delete|trash|remove/.test(String(c)));
    expect(touching).toEqual([]);
  });

  it("uploads files as attachments of the project and references them", async () => {
    draw();
    const input = view.host.querySelector<HTMLInputElement>("input[type=file]")!;
    Object.defineProperty(input, "files", { value: [new File(["x"], "brief.pdf")], configurable: true });
    await act(async () => void input.dispatchEvent(new Event("change", { bubbles: true })));
    await act(() => vi.waitFor(() => expect(saved).toHaveLength(1)));
    const finish = invoke.mock.calls.find(([c]) => c === "upload_finish_attachment")!;
    expect(finish[1]).toMatchObject({ objectId: "p1", name: "brief.pdf" });
    const row = fixture.doc().media.find((r) => r.name === "brief.pdf")!;
    expect(row).toMatchObject({ projectId: "p1", ownerId: "p1", homeId: "t1" });
    expect(parseEntries(value)).toEqual([expect.objectContaining({ kind: "ref", mediaId: row.id })]);
  });

  it("one of two uploads failing references the stored one and says some were not saved", async () => {
    const disk = diskInvoke(fakeDisk({}));
    invoke.mockImplementation((cmd: string, args: Record<string, unknown>) =>
      cmd === "upload_finish_attachment" && args.name === "bad.pdf" ? Promise.reject(new Error("диск полон")) : disk(cmd, args),
    );
    draw();
    const input = view.host.querySelector<HTMLInputElement>("input[type=file]")!;
    Object.defineProperty(input, "files", { value: [new File(["x"], "good.pdf"), new File(["y"], "bad.pdf")], configurable: true });
    await act(async () => void input.dispatchEvent(new Event("change", { bubbles: true })));
    await act(() => vi.waitFor(() => expect(saved).toHaveLength(1)));
    const good = fixture.doc().media.find((r) => r.name === "good.pdf")!;
    expect(parseEntries(value)).toEqual([expect.objectContaining({ kind: "ref", mediaId: good.id })]);
    expect(view.host.querySelector("[data-files-error]")!.textContent).toBe("Часть файлов не удалось сохранить на диск.");
  });

  it("a reference to deleted media stays faded and can be removed", () => {
    value = JSON.stringify([{ id: "e2", kind: "ref", mediaId: "gone" }]);
    draw();
    const row = view.host.querySelector<HTMLElement>('[data-entry-id="e2"]')!;
    expect(row.classList).toContain("qn-files-tab__row--gone");
    expect(row.textContent).toContain("файл удалён из библиотеки");
    act(() => row.querySelector<HTMLButtonElement>(".qn-files-tab__remove")!.click());
    expect(parseEntries(value)).toEqual([]);
  });

  it("read-only has no controls and ignores drops", () => {
    value = JSON.stringify([{ id: "e1", kind: "ref", mediaId: "m1" }, { id: "l1", kind: "link", url: "https://a.ru", name: "a", at: "" }]);
    act(() => view.render(<FilesTab value={value} onSave={(v) => saved.push(v)} objectId="t1" store={fixture.store} readOnly />));
    const labels = [...view.host.querySelectorAll("button, label")].map((b) => b.textContent);
    expect(labels).not.toContain("＋ Загрузить файлы");
    expect(labels).not.toContain("🔗 Ссылка на облако");
    expect(view.host.querySelector("input[type=file], .qn-files-tab__remove, .qn-files-tab__handle")).toBeNull();
    expect(view.host.querySelector<HTMLElement>("[data-entry-id]")!.draggable).toBe(false);
    const event = new Event("drop", { bubbles: true, cancelable: true });
    Object.defineProperty(event, "dataTransfer", { value: { getData: (type: string) => (type === MEDIA_DRAG ? "m2" : ""), files: [] } });
    act(() => void view.host.querySelector(".qn-files-tab")!.dispatchEvent(event));
    expect(saved).toEqual([]);
  });

  it.each([
    { x: 100, y: 100, want: { x: 100, y: 100 } },
    { x: 1900, y: 1190, want: { x: 1710, y: 1080 } },
  ])("opens the row menu for a press at $x,$y at $want", ({ x, y, want }) => expect(rowMenuAt(x, y, 1920, 1200)).toEqual(want));

  it("without a project says files have nowhere to go", async () => {
    fixture.store.save((d) => ({ ...d, tasks: [{ id: "t1", title: "Бриф" }] }));
    draw();
    const input = view.host.querySelector<HTMLInputElement>("input[type=file]")!;
    Object.defineProperty(input, "files", { value: [new File(["x"], "a.pdf")], configurable: true });
    await act(async () => void input.dispatchEvent(new Event("change", { bubbles: true })));
    expect(view.host.textContent).toContain("Задача не привязана к проекту — файлы некуда положить.");
  });
});
