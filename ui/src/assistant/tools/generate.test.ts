import { afterEach, describe, expect, it } from "vitest";
import type { GenModelChoice } from "../chats";
import { publish } from "../context";
import { runTool, turnTools } from "../tools";
import { generateTool, missingSteps, rememberGenChoice } from "./generate";
import { beginToolTurn } from "./turnState";

const shapes = [{ id: "1:1", label: "1:1 · квадрат" }, { id: "9:16", label: "9:16 · сторис" }];
const model = (id: string, more: Partial<GenModelChoice> = {}): GenModelChoice => ({ id, label: id, provider: "agg", family: id, variant: id, shapes, sizes: [], qualities: [], ...more });
const flare = model("gpt-image-25-flare", { qualities: [{ id: "high", label: "высокое" }] });
const flux = model("flux-pro", { sizes: [{ id: "1K", label: "1K" }, { id: "2K", label: "2K" }] });

let unpublish: (() => void) | null = null;
const offer = (models: GenModelChoice[]) => {
  unpublish = publish({ gen: { models: () => models } });
};
afterEach(() => unpublish?.());

const propose = (args: Record<string, unknown>) => runTool([generateTool()], "generate_image", args, "нет");

describe("generate_image", () => {
  it("is hidden without cloud models and says what it needs", () => {
    const { on, dormant } = turnTools([generateTool()]);
    expect(on).toEqual([]);
    expect(dormant).toEqual([{ what: "сгенерировать картинку нейросетью", need: "нужно настроить модель генерации в «Настройки → ИИ → Модели»" }]);
    offer([flux]);
    expect(turnTools([generateTool()]).on).toHaveLength(1);
  });

  it("takes the model the call names over the one the chat remembered", async () => {
    offer([flare, flux]);
    beginToolTurn({ chatId: "c1" });
    rememberGenChoice("c1", { model: "gpt-image-25-flare", shape: "9:16", size: "", quality: "high" });
    const out = await propose({ prompt: "кот", model: "flux-pro" });
    expect(out.ask).toMatchObject({ kind: "gen", prompt: "кот", model: "flux-pro", shape: "9:16", count: 1 });
    expect(out).toMatchObject({ ok: false, done: false, needChoice: true, error: "не хватает выбора: не с чем начинать счёт" });
    expect(out.say).toContain("Человеку показаны кнопки выбора: ступень размера.");
  });

  it("fills what the call leaves out from the remembered choice, and forgets it on request", async () => {
    offer([flare, flux]);
    beginToolTurn({ chatId: "c2" });
    rememberGenChoice("c2", { model: "gpt-image-25-flare", shape: "1:1", size: "", quality: "high" });
    const kept = await propose({ prompt: "кот", count: 12 });
    expect(kept.ask).toMatchObject({ model: "gpt-image-25-flare", shape: "1:1", quality: "high", count: 8 });
    expect(kept.error).toBe("нужно подтверждение человека: счёт начинает нажатие, а не вызов");
    expect(kept.say).toContain("Человеку показана кнопка «Сгенерировать» с ценой — нажмёт он сам.");
    const forgot = await propose({ prompt: "кот", model: "flux-pro", forget: true });
    expect(forgot.ask).toMatchObject({ model: "flux-pro", shape: "", quality: "" });
    expect((await propose({ prompt: "кот" })).ask).toMatchObject({ model: "" });
  });

  it("refuses an empty prompt and lists the models in its description", async () => {
    offer([flare, flux]);
    expect(await propose({ prompt: "  " })).toEqual({ ok: false, error: "пустое описание" });
    const tool = generateTool();
    expect(tool.description).toContain("• flux-pro — «flux-pro». форма: 1:1, 9:16; ступень: 1K, 2K");
    expect(tool.description).toContain("• gpt-image-25-flare — «gpt-image-25-flare». форма: 1:1, 9:16; качество: high");
    expect(tool.description).toContain("size 2K и quality high.\n");
    expect((tool.parameters as { properties: { model: { description: string } } }).properties.model.description).toBe("gpt-image-25-flare | flux-pro");
  });
});

describe("the missing steps", () => {
  it.each([
    [{ model: "nope", shape: "1:1", size: "", quality: "" }, ["model"]],
    [{ model: "flux-pro", shape: "4:3", size: "3K", quality: "" }, ["shape", "size"]],
    [{ model: "flux-pro", shape: "1:1", size: "2K", quality: "" }, []],
    [{ model: "gpt-image-25-flare", shape: "1:1", size: "", quality: "" }, ["quality"]],
  ])("of %j are %j", (choice, steps) => {
    expect(missingSteps([flare, flux], choice)).toEqual(steps);
  });
});
