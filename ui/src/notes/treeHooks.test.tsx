// @vitest-environment jsdom
import { act } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { defaultDocument } from "../core/model/defaults";
import type { KestrixDocument, PageRecord } from "../core/model/types";
import { mountRoot } from "../testing/mountRoot";
import { endPageDrag, startPageDrag } from "./pageDrag";
import { bindPageStore } from "../core/pageOperations";
import { useOwnerDropTarget, type OwnerDropTarget } from "./useOwnerDropTarget";
import { useTreeFold } from "./useTreeFold";

const view = mountRoot();

describe("tree fold", () => {
  let open = true;
  function Panel() {
    open = useTreeFold()[0];
    return <input data-field />;
  }
  it.each([
    ["[ outside a field folds", { code: "BracketLeft" }, false, false],
    ["[ in a field is typed", { code: "BracketLeft" }, true, true],
    ["Ctrl+[ in a field folds", { code: "BracketLeft", ctrlKey: true }, true, false],
    ["another key does nothing", { code: "BracketRight" }, false, true],
  ])("%s", (_name, init, inField, stays) => {
    view.render(<Panel />);
    const target = inField ? view.host.querySelector("[data-field]")! : document.body;
    act(() => {
      target.dispatchEvent(new KeyboardEvent("keydown", { ...init, bubbles: true, cancelable: true }));
    });
    expect(open).toBe(stays);
  });
});

describe("owner drop target", () => {
  const page = (id: string, ownerKind: PageRecord["ownerKind"], ownerId: string | null): PageRecord => ({
    id, title: id, content: "", parentId: null, ownerKind, ownerId, createdAt: null, updatedAt: null,
  });
  let doc: KestrixDocument;
  let target: OwnerDropTarget | null = null;
  const onForeign = vi.fn();
  function Header() {
    target = useOwnerDropTarget("task", "T", onForeign);
    return null;
  }
  const event = () => ({ preventDefault() {}, stopPropagation() {}, dataTransfer: { dropEffect: "" } }) as never;
  afterEach(() => {
    endPageDrag();
    onForeign.mockClear();
  });

  it.each([
    ["an own page goes to the end of the top level", "C", null, ["P", "B", "C"]],
    ["another owner's page is handed over to ask", "F", "F", ["P", "B", "C"]],
  ])("%s", (_name, dragged, foreign, topLevel) => {
    doc = { ...defaultDocument(), pages: [page("P", "task", "T"), { ...page("C", "task", "T"), parentId: "P" }, page("B", "task", "T"), page("F", null, null)] };
    bindPageStore({ getState: () => ({ data: doc, persist: (d) => (doc = d), runBeforeFlush() {} }) });
    view.render(<Header />);
    startPageDrag(doc.pages.find((p) => p.id === dragged)!, doc.pages);
    act(() => target!.onDragOver(event()));
    expect(target!.over).toBe(true);
    act(() => target!.onDrop(event()));
    expect(target!.over).toBe(false);
    if (foreign) expect(onForeign).toHaveBeenCalledWith(foreign);
    else expect(doc.pages.filter((p) => p.ownerKind === "task" && !p.parentId).map((p) => p.id)).toEqual(topLevel);
  });
});
