// @vitest-environment jsdom
// The project panel as the 3D area shows it: its own filter chips and the
// folder menu that sends a folder to Blender.
import { act } from "react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { normalizeDocument } from "../core/model/normalize";
import { getUiPrefs } from "../core/settings/ui";
import { appStore } from "../core/store";
import { mountRoot } from "../testing/mountRoot";
import { ProjectPanel } from "./ProjectPanel";

const unit = {
  id: "u",
  root: "/w",
  items: [
    { id: "o", kind: "file", name: "Стул.glb", media: "m-o", bin: "b2", rel: "Исходники/3D/Стул.glb" },
    { id: "t", kind: "file", name: "дерево.png", media: "m-t", bin: null },
    { id: "h", kind: "file", name: "небо.exr", media: "m-h", bin: null },
    { id: "v", kind: "file", name: "ролик.mp4", media: "m-v", bin: null },
  ],
  bins: [
    { id: "b1", name: "Мебель", parent: null },
    { id: "b2", name: "Стулья", parent: "b1" },
  ],
};

describe("project panel in the 3D area", () => {
  const view = mountRoot();
  beforeEach(() => appStore.setState({ data: { ...normalizeDocument({}), units: [unit] } }));
  const chips = () => [...view.host.querySelectorAll("[data-pp-filter]")].map((b) => b.textContent);
  const shown = () => [...view.host.querySelectorAll("[data-pp-item]")].map((r) => r.getAttribute("data-pp-item"));
  const click = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));

  it("offers the 3D filters and keeps them out of the panel's stored choice", () => {
    view.render(<ProjectPanel unitId="u" filters="three" />);
    expect(chips()).toEqual(["Все", "Модели", "Текстуры", "HDRI", "Не в монтаже"]);
    const before = getUiPrefs().projSmart;
    for (const [filter, ids] of [["models", ["o"]], ["textures", ["t"]], ["hdri", ["h"]]] as const) {
      click(view.host.querySelector(`[data-pp-filter="${filter}"]`));
      expect(shown()).toEqual(ids);
    }
    expect(getUiPrefs().projSmart).toBe(before);
    view.render(<ProjectPanel unitId="u" />);
    expect(chips()).toEqual(["Все", "Видео", "Картинки", "Аудио", "Генерации", "Не в монтаже"]);
  });

  it("sends a folder or the root from the folder menu, which only the 3D area offers", () => {
    const send = vi.fn();
    const menuOn = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true })));
    view.render(<ProjectPanel unitId="u" filters="three" onSendFolder={send} />);
    menuOn(view.host.querySelector('[data-pp-bin="b1"]'));
    expect(view.host.querySelector("[data-pp-menu]")?.textContent).toBe("Отправить в Blender");
    click(view.host.querySelector('[data-pp-menu-item="send"]'));
    menuOn(view.host.querySelector(".qn-pp__list"));
    click(view.host.querySelector('[data-pp-menu-item="send"]'));
    expect(send.mock.calls).toEqual([["b1", "Мебель"], [null, ""]]);
    expect(view.host.querySelector("[data-pp-menu]")).toBeNull();
    menuOn(view.host.querySelector('[data-pp-item="t"]'));
    expect(view.host.querySelector("[data-pp-menu]")).toBeNull();
    view.render(<ProjectPanel unitId="u" />);
    menuOn(view.host.querySelector('[data-pp-bin="b1"]'));
    expect(view.host.querySelector("[data-pp-menu]")).toBeNull();
  });
});
