// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { setInstalledForTest } from "../../assistant/gen/nodeModels";
import type { CatalogueModel } from "../../assistant/engine/installs";
import { mountRoot } from "../../testing/mountRoot";
import type { CanvasItem } from "../model/types";
import { setNodeCatalogue } from "./catalogue";
import { NodeCard } from "./NodeCard";
import { DocBody, readDocInto, SkillBody, SystemPrompt, UpscaleBody, WorldLabsBody } from "./NodeBodies";
import { OUTSIDE_DROP_EVENT } from "../../frame/gates/outsideDrop";
import { DISK_PATH_TYPE } from "../picture/dropPlan";
import { newGenNode } from "./node";
import { providerCatalogue } from "./providerCatalogue";

const view = mountRoot();
setNodeCatalogue(providerCatalogue);
const q = (sel: string) => view.host.querySelector<HTMLElement>(sel);
const click = (el: Element | null) => act(() => void el!.dispatchEvent(new MouseEvent("click", { bubbles: true })));

const node = (id: string, kind: string, extra: Partial<CanvasItem> = {}): CanvasItem => ({ ...newGenNode({ id, kind: kind as never, x: 0, y: 0 }), ...extra });

describe("an enhancer's system prompt", () => {
  const skill = node("s", "skill", { text: "Пиши как сценарист." });
  const model = node("m", "model", { provider: "cloud-gpt-image", inputs: ["e"] });
  it.each([
    ["app", "", [], "", "Промпт приложения"],
    ["own", "Мой промпт", [], " · свой", "Свой промпт"],
    ["skill", "", ["s"], " · из скилла", "Инструкция из подключённого скилла"],
    ["overridden", "Мой промпт", ["s"], " · свой (скилл перебит)", "действует ВАШ промпт"],
  ])("%s", (state, sys, inputs, suffix, why) => {
    const e = node("e", "enhance", { sys, inputs });
    view.render(<SystemPrompt item={e} items={[e, skill, model]} onPatch={() => undefined} />);
    expect(q("[data-gen-sys]")!.dataset.genSys).toBe(state);
    expect(q("[data-gen-sys-toggle]")!.textContent).toBe(`▸ Системный промпт${suffix}`);
    click(q("[data-gen-sys-toggle]"));
    expect(q("[data-gen-sys]")!.textContent).toContain(why);
    const shown = (q("[data-gen-sys-text]") as HTMLTextAreaElement).value;
    if (sys) expect(shown).toBe(sys);
    else if (inputs.length) expect(shown).toBe("Пиши как сценарист.");
    else expect(shown).toContain("GPT Image");
    expect(q("[data-gen-sys-reset]") !== null).toBe(sys !== "");
  });

  it("the reset empties the own prompt", () => {
    const onPatch = vi.fn();
    const e = node("e", "enhance", { sys: "Мой" });
    view.render(<SystemPrompt item={e} items={[e]} onPatch={onPatch} />);
    click(q("[data-gen-sys-toggle]"));
    click(q("[data-gen-sys-reset]"));
    expect(onPatch).toHaveBeenCalledWith("e", { sys: "" });
  });
});

describe("an enhancer's body", () => {
  it("asks for an input and names the model it writes for, or the general template", () => {
    const e = node("e", "enhance");
    const m = node("m", "model", { provider: "cloud-flux", inputs: ["e"] });
    view.render(<NodeCard item={e} items={[e, m]} projectId={null} />);
    expect(q("[data-gen-enh-empty]")).not.toBeNull();
    expect(q("[data-gen-enh-target]")!.textContent).toBe("Пишет под «Flux»");
    const p = node("p", "prompt", { text: "кот" });
    const fed = { ...e, inputs: ["p"] };
    view.render(<NodeCard item={fed} items={[fed, p]} projectId={null} />);
    expect(q("[data-gen-enh-empty]")).toBeNull();
    expect(q("[data-gen-enh-target]")!.textContent).toBe("Ни к какой модели не подключён — напишет общим шаблоном");
  });
});

describe("a document node", () => {
  it("stores the read text, name and pages, and a failed read as the node's error", async () => {
    const onPatch = vi.fn();
    await readDocInto("d", "/home/u/Сценарий.docx", onPatch, async () => ({ text: "Глава 1", chars: 7, kind: "docx", pages: 3 }));
    expect(onPatch).toHaveBeenLastCalledWith("d", { src: "/home/u/Сценарий.docx", fileName: "Сценарий.docx", text: "Глава 1", docPages: 3, error: "" });
    await readDocInto("d", "C:\\a\\b.pdf", onPatch, async () => Promise.reject(new Error("файл повреждён")));
    expect(onPatch).toHaveBeenLastCalledWith("d", { error: "файл повреждён" });
  });

  it("says what to pick, then the size of what was read", () => {
    view.render(<DocBody item={node("d", "doc")} items={[]} onPatch={() => undefined} />);
    expect(view.host.textContent).toContain("Файл не выбран");
    expect(q("[data-gen-doc-pick]")!.textContent).toBe("Выбрать файл…");
    const read = node("d", "doc", { text: "Глава 1", fileName: "a.pdf", src: "/a.pdf", docPages: 2 });
    view.render(<DocBody item={read} items={[]} onPatch={() => undefined} />);
    expect(q("[data-gen-doc-pick]")!.textContent).toBe("Другой файл…");
    expect(q("[data-gen-doc-size]")!.textContent).toBe("7 знаков · 2 с.");
  });
});

describe("an upscale node", () => {
  const upscaler = { id: "ups-1", label: "Real-ESRGAN", role: "upscale", state: "ready" } as unknown as CatalogueModel;

  it("lists the installed upscalers and stores the factor; without one it says where to install", () => {
    setInstalledForTest([upscaler]);
    const onPatch = vi.fn();
    const u = node("u", "upscale");
    view.render(<UpscaleBody item={u} items={[u]} onPatch={onPatch} />);
    expect(q("[data-gen-ups-model]")!.textContent).toBe("Real-ESRGAN");
    expect(q('[data-gen-ups-factor="2"]')!.className).toBe("is-on");
    click(q('[data-gen-ups-factor="4"]'));
    expect(onPatch).toHaveBeenCalledWith("u", { opts: { factor: 4 } });
    expect(q("[data-gen-ups-empty]")).not.toBeNull();
    setInstalledForTest([]);
    view.render(<UpscaleBody item={u} items={[u]} onPatch={onPatch} />);
    expect(q("[data-gen-ups-none]")).not.toBeNull();
  });
});

describe("a World Labs node", () => {
  it("counts its material, removes one and never runs", () => {
    const onPatch = vi.fn();
    const w = node("w", "worldlabs", { refs: [{ path: "/m/a.png" }, { path: "/m/b.mp4", name: "Проход" }, { bad: true }] });
    view.render(<WorldLabsBody item={w} items={[w]} onPatch={onPatch} />);
    expect(q("[data-gen-wl-count]")!.dataset.genWlCount).toBe("2");
    expect(view.host.textContent).toContain("Проход");
    click(view.host.querySelector('[title="Убрать из ноды"]'));
    expect(onPatch).toHaveBeenCalledWith("w", { refs: [{ path: "/m/b.mp4", name: "Проход" }] });
    expect((q(".cv-gencard__go") as HTMLButtonElement).disabled).toBe(true);
  });
});

/** Files of another program let go over the body, as the window hands them to the zone under the point. */
const dropOutside = (el: Element, paths: string[]) => act(() => void el.dispatchEvent(new CustomEvent(OUTSIDE_DROP_EVENT, { detail: { paths, x: 1, y: 1 } })));
/** A drag from inside the window let go over the element; true when something took it from the board. */
async function dropInside(el: Element, data: Record<string, string>): Promise<boolean> {
  const e = new Event("drop", { bubbles: true, cancelable: true });
  Object.defineProperty(e, "dataTransfer", { value: { types: Object.keys(data), dropEffect: "none", getData: (t: string) => data[t] ?? "", files: [] } });
  await act(async () => void el.dispatchEvent(e));
  return e.defaultPrevented;
}

describe("files dropped on a tool node", () => {
  it("add the pictures and videos to a World Labs node's material, each file once", async () => {
    const onPatch = vi.fn();
    const w = node("w", "worldlabs", { refs: [{ path: "/m/двор.png" }] });
    view.render(<WorldLabsBody item={w} items={[w]} onPatch={onPatch} />);
    const body = q('[data-gen-body="worldlabs"]')!;
    dropOutside(body, ["/m/двор.png", "/m/смета.xlsx", "/m/проход.MOV"]);
    expect(onPatch).toHaveBeenLastCalledWith("w", { refs: [{ path: "/m/двор.png", name: "двор.png" }, { path: "/m/проход.MOV", name: "проход.MOV" }] });
    expect(await dropInside(body, { [DISK_PATH_TYPE]: "/work/кадр.jpg" })).toBe(true);
    expect(onPatch).toHaveBeenLastCalledWith("w", { refs: [{ path: "/m/двор.png", name: "двор.png" }, { path: "/work/кадр.jpg", name: "кадр.jpg" }] });
    // Text dragged over it is left to the board, and a read-only node takes nothing.
    expect(await dropInside(body, { "text/plain": "кадр" })).toBe(false);
    onPatch.mockClear();
    view.render(<WorldLabsBody item={w} items={[w]} />);
    dropOutside(q('[data-gen-body="worldlabs"]')!, ["/m/ещё.png"]);
    expect(onPatch).not.toHaveBeenCalled();
  });

  it("ties a text file to a skill node and refuses anything else in the node", async () => {
    const onPatch = vi.fn();
    const s = node("s", "skill");
    view.render(<SkillBody item={s} items={[s]} onPatch={onPatch} />);
    const reread = q("[data-gen-reread]") as HTMLButtonElement;
    expect([reread.disabled, reread.title]).toEqual([true, "Файл не привязан — бросьте MD-файл на эту ноду"]);
    dropOutside(q('[data-gen-body="skill"]')!, ["/m/фон.png"]);
    expect(onPatch).toHaveBeenLastCalledWith("s", { error: "Скилл читается из текстового файла: MD или TXT" });
    // The page here cannot read files, so the tie comes with the read's failure.
    dropOutside(q('[data-gen-body="skill"]')!, ["/m/фон.png", "/s/стиль.md"]);
    await vi.waitFor(() => expect(onPatch).toHaveBeenLastCalledWith("s", { src: "/s/стиль.md", fileName: "стиль.md", error: "«стиль.md» не прочитался" }));
    const tied = node("s", "skill", { src: "/s/стиль.md", fileName: "стиль.md", text: "Коротко." });
    view.render(<SkillBody item={tied} items={[tied]} onPatch={onPatch} />);
    expect([(q("[data-gen-reread]") as HTMLButtonElement).disabled, q("[data-gen-reread]")!.title, q("[data-gen-skill-text]")!.textContent]).toEqual([false, "Прочитать файл заново: его правят снаружи, и следить за ним приложение не берётся", "Коротко."]);
  });
});

describe("a model node's card", () => {
  it("lists the models while none is chosen, and picking one clears the options", () => {
    const onPatch = vi.fn();
    const m = node("m", "model", { provider: "", opts: { count: 2 } });
    view.render(<NodeCard item={m} items={[m]} projectId={null} onPatch={onPatch} />);
    const pick = q("[data-gen-pick]") as HTMLSelectElement;
    expect(pick.options[0]!.textContent).toBe("— выберите модель —");
    act(() => {
      pick.value = "cloud-flux";
      pick.dispatchEvent(new Event("change", { bubbles: true }));
    });
    expect(onPatch).toHaveBeenCalledWith("m", { provider: "cloud-flux", opts: null });
  });

  it("says when its model is gone", () => {
    const m = node("m", "model", { provider: "retired-thing" });
    view.render(<NodeCard item={m} items={[m]} projectId={null} />);
    expect(q("[data-gen-gone]")!.textContent).toBe("Эта нода ссылается на модель, которой больше нет в генерации. Выберите другую.");
  });

  it("shows a cloud picture's shape and size by the title, and the settings toggle sums up what changed", () => {
    const m = node("m", "model", { provider: "cloud-gpt-image", opts: { shape: "1:1", size: "1K", count: 3 } });
    view.render(<NodeCard item={m} items={[m]} projectId={null} onPatch={() => undefined} />);
    expect(q("[data-gen-shape]")!.textContent).toBe("1:1 · 1K");
    expect(q("[data-gen-settings]")!.textContent).toBe("▸ Настройки · 1:1 · 1K · картинок 3");
    click(q("[data-gen-settings]"));
    expect(q("[data-picture-options]")).not.toBeNull();
  });

  it("toggles mute, and the muted tooltip says how to bring it back", () => {
    const onPatch = vi.fn();
    const m = node("m", "prompt", { mute: true });
    view.render(<NodeCard item={m} items={[m]} projectId={null} onPatch={onPatch} />);
    expect(q("[data-gen-mute]")!.title).toBe("Нода заглушена: её нет в цепочке. Вернуть — Ctrl+M");
    click(q("[data-gen-mute]"));
    expect(onPatch).toHaveBeenCalledWith("m", { mute: false });
  });

  it("a sound model offers its kind's models", () => {
    const onPatch = vi.fn();
    const m = node("m", "model", { provider: "cloud-speech" });
    view.render(<NodeCard item={m} items={[m]} projectId={null} onPatch={onPatch} />);
    expect(q("[data-gen-sound-model]")!.dataset.genSoundModel).toBe("voice-turbo");
    click([...view.host.querySelectorAll("[data-gen-sound-model] button")][1]!);
    expect(onPatch).toHaveBeenCalledWith("m", { opts: { audioModel: "voice-hd" } });
  });
});
