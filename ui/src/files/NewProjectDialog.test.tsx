// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { mountRoot } from "../testing/mountRoot";
import { NewProjectDialog } from "./NewProjectDialog";

vi.mock("../core/bridge", () => ({
  invoke: async (cmd: string, args: { name?: string }) => {
    if (cmd === "qnproject_home") return "/home/u/Documents/QN Veduzade";
    if (cmd === "qnproject_free_name") return `${String(args.name).replace(/[/:*?]/g, "_")} (2)`;
    return null;
  },
  listen: () => Promise.resolve(() => undefined),
}));

const view = mountRoot();
const q = <T extends Element = HTMLElement>(sel: string) => view.host.ownerDocument.querySelector<T>(sel);
const settle = () => act(() => new Promise((r) => setTimeout(r, 200)));

function type(input: HTMLInputElement, value: string) {
  const set = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
  act(() => {
    set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  });
}

function open(onCreate: (args: unknown) => Promise<string | null>) {
  const onClose = vi.fn();
  view.render(
    <NewProjectDialog projects={[]} manage={false} settings={normalizeDocument({}).settings} bindTo={null} onCreate={onCreate} onOpenFile={() => {}} onClose={onClose} />,
  );
  return onClose;
}

describe("NewProjectDialog", () => {
  it("proposes the default place and previews both parts of the path as the disk gets them", async () => {
    open(async () => null);
    await settle();
    // The caret waits in the name, so that typing at once names the project.
    expect(document.activeElement?.matches("[data-np-name]")).toBe(true);
    type(q<HTMLInputElement>("[data-np-name]")!, "Тизер: «Весна»/../*?");
    await settle();
    expect(q("[data-np-dir]")?.textContent).toBe("/home/u/Documents/QN Veduzade");
    expect(q("[data-np-preview]")?.textContent).toBe("/home/u/Documents/QN Veduzade/Тизер_ «Весна»_..___ (2)/Тизер_ «Весна»_..___.qnd");
  });

  it("keeps what was typed and says why when the creation fails; the marker holds the footer", async () => {
    let answer: (text: string | null) => void = () => {};
    const onCreate = vi.fn(() => new Promise<string | null>((r) => (answer = r)));
    const onClose = open(onCreate);
    await settle();
    type(q<HTMLInputElement>("[data-np-name]")!, "Первый проект");
    await settle();
    const create = q<HTMLButtonElement>("[data-new-project] [data-np-create]")!;
    expect(create).not.toBeNull();
    act(() => create.click());
    expect(q("[data-new-project]")?.getAttribute("data-new-project")).toBe("busy");
    expect(create.disabled).toBe(true);
    await act(async () => answer("Не вышло завести папку для новых проектов /x: Permission denied (os error 13)"));
    expect(onCreate).toHaveBeenCalledWith(expect.objectContaining({ name: "Первый проект", dir: "/home/u/Documents/QN Veduzade" }));
    expect(q("[data-np-error]")?.textContent).toBe("Не вышло завести папку для новых проектов /x: Permission denied (os error 13)");
    expect(q<HTMLInputElement>("[data-np-name]")?.value).toBe("Первый проект");
    expect(q("[data-new-project]")?.getAttribute("data-new-project")).toBe("");
    expect(onClose).not.toHaveBeenCalled();
  });
});
