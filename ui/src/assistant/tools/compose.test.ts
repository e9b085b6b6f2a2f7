import { describe, expect, it, vi } from "vitest";
import { composePicture, findFont, type FontFamily } from "./compose";
import { applyProps, colourOf } from "./layerProps";

const pic = { src: "media:1.png", w: 1200, h: 600 };
const at = { x: 100, y: 50 };
const fonts: FontFamily[] = [
  { family: "Roboto Mono", variants: [{ label: "Bold", weight: 700, italic: false }, { label: "Regular", weight: 400, italic: false }] },
  { family: "Roboto", variants: [{ label: "Light", weight: 300, italic: false }, { label: "Medium", weight: 400, italic: false }] },
  { family: "PT Serif Caption", variants: [{ label: "Italic", weight: 400, italic: true }] },
];

describe("the picture composition", () => {
  it.each([
    [{ text: "Афиша" }, ["frame", "img", "text"]],
    [{ text: "Афиша", frame: false }, ["img", "text"]],
    [{ frame: true }, ["frame", "img"]],
    [{}, ["img"]],
  ])("with %j makes %j", (spec, types) => {
    expect(composePicture(pic, at, spec, fonts).items.map((i) => i.type)).toEqual(types);
  });

  // size = round(600 / 12) = 50, margin = 24, box 1152 × 70.
  it.each([
    [{ place: "top" }, { x: 124, y: 74 }, "сверху по центру"],
    [{ place: "bottom" }, { x: 124, y: 556 }, "снизу по центру"],
    [{ place: "center" }, { x: 124, y: 315 }, "по центру"],
    [{ place: "сбоку" }, { x: 124, y: 74 }, "сверху по центру"],
    [{ place: "bottom", pad: 10, hplace: "right" }, { x: 138, y: 570 }, "снизу по центру"],
    [{ place: "top", hplace: "left" }, { x: 124, y: 74 }, "сверху по центру"],
  ])("places the caption %j at %j", (spec, box, where) => {
    const out = composePicture(pic, at, { text: " Афиша ", ...spec }, fonts);
    const text = out.items.find((i) => i.type === "text")!;
    expect(text).toMatchObject({ ...box, w: 1152, h: 70, size: 50, text: "Афиша", inFrame: true });
    expect(out.what).toEqual(["во фрейме по размеру картинки", `надпись «Афиша» ${where}`]);
  });

  it("keeps the type size within 12 and 220", () => {
    const size = (h: number) => composePicture({ ...pic, h }, at, { text: "x" }, fonts).items.find((i) => i.type === "text")!.size;
    expect([size(60), size(1200), size(6000)]).toEqual([12, 100, 220]);
  });

  it("names the font it found, or says it set in the default", () => {
    expect(composePicture(pic, at, { text: "x", font: "roboto" }, fonts).what.at(-1)).toBe("шрифт Roboto");
    expect(composePicture(pic, at, { text: "x", font: "Гельветика" }, fonts).what.at(-1)).toBe("гарнитуру «Гельветика» в системе не нашёл — набрал по умолчанию");
  });

  it("applies properties to the caption, or to the picture without one", () => {
    const withCaption = composePicture(pic, at, { text: "x", props: { color: "розовый", size: 64, fill: "red" } }, fonts);
    expect(withCaption.items.at(-1)!.patch).toEqual({ color: "#FF69B4", size: 64 });
    expect(withCaption.what.slice(-2)).toEqual(["Задано: color, size", "Не вышло: fill — у слоя рода «text» такого свойства нет"]);
    const bare = composePicture(pic, at, { props: { fill: "#0f0", color: "red" } }, fonts);
    expect(bare.items[0]!.patch).toEqual({ fill: "#00FF00" });
  });
});

describe("font lookup", () => {
  it.each([
    ["Roboto", { family: "Roboto", variant: "Medium" }],
    ["roboto m", { family: "Roboto Mono", variant: "Regular" }],
    ["serif", { family: "PT Serif Caption", variant: "Italic" }],
    ["", null],
    ["Arial", null],
  ])("%j finds %j", (request, font) => {
    expect(findFont(fonts, request)).toEqual(font);
  });
});

describe("layer properties", () => {
  it.each([
    ["розовый", "#FF69B4"],
    ["Зеленый", "#37B24D"],
    ["зелёный", "#37B24D"],
    ["#abc", "#AABBCC"],
    ["ff69b4", "#FF69B4"],
    ["#12345", null],
    ["сиреневый", null],
  ])("colour %j is %j", (word, hex) => {
    expect(colourOf(word)).toBe(hex);
  });

  it.each([
    ["text", { size: 900 }, {}, ["size — не понял значение «900»"]],
    ["text", { size: 63.6 }, { size: 64 }, []],
    ["img", { opacity: 50 }, { opacity: 0.5 }, []],
    ["img", { opacity: 0.3 }, { opacity: 0.3 }, []],
    ["img", { opacity: 150 }, {}, ["opacity — не понял значение «150»"]],
    ["text", { weight: "жирный" }, { weight: 700 }, []],
    ["text", { weight: 640 }, { weight: 600 }, []],
    ["text", { align: "по центру", italic: true }, { align: "center", italic: true }, []],
    ["img", { stroke: "black" }, { stroke: { color: "#000000", width: 2 } }, []],
    ["img", { stroke: { color: "red", width: 0 } }, {}, ["stroke — не понял значение «{\"color\":\"red\",\"width\":0}»"]],
    ["rect", { glow: "gold" }, { shadows: [{ x: 0, y: 0, blur: 18, color: "#D4AF37", opacity: 0.9 }] }, []],
    ["img", { shadow: "мягкая" }, { shadows: [expect.objectContaining({ blur: 24, opacity: 0.28 })] }, []],
    ["img", { shadow: "жёсткая" }, { shadows: [expect.objectContaining({ blur: 3, opacity: 0.5 })] }, []],
    ["img", { shadow: { dx: 5, dy: -5, softness: 30, color: "blue", opacity: 40 } }, { shadows: [{ x: 5, y: -5, blur: 30, color: "#1C7ED6", opacity: 0.4 }] }, []],
    ["img", { shadow: { x: 900 } }, {}, ["shadow — не понял значение «{\"x\":900}»"]],
    ["img", { sparkle: true, color: "" }, {}, ["sparkle — такого свойства у слоёв нет"]],
    [null, { color: "red" }, {}, ["color — у слоя рода «?» такого свойства нет"]],
  ])("on %s, %j gives %j and refuses %j", (kind, props, patch, refused) => {
    const out = applyProps(kind, props);
    expect(out.patch).toEqual(patch);
    expect(out.refused).toEqual(refused);
  });
});

describe("canvas_place_picture", () => {
  it("stays hidden without a canvas or a picture, then hands the chat's last picture and the layout to the canvas", async () => {
    const { publish } = await import("../context");
    const { runTool, turnTools } = await import("../tools");
    const { canvasTool, rememberPicture } = await import("./canvasTool");
    const { beginToolTurn } = await import("./turnState");
    beginToolTurn({ chatId: "pics" });
    expect(turnTools([canvasTool()]).dormant).toEqual([{ what: "положить картинку из переписки на холст, во фрейм и с надписью", need: "открыть холст и сначала получить картинку в этом разговоре" }]);
    const compose = vi.fn(async () => ({ ok: true, what: ["во фрейме по размеру картинки"] }));
    const off = publish({ compose });
    try {
      expect(turnTools([canvasTool()]).on).toEqual([]);
      rememberPicture("pics", pic);
      expect(turnTools([canvasTool()]).on).toHaveLength(1);
      const out = await runTool([canvasTool()], "canvas_place_picture", { text: "Афиша", frame: false, props: { size: 64 } }, "нет");
      expect(out).toEqual({ ok: true, placed: true, what: ["во фрейме по размеру картинки"] });
      expect(compose).toHaveBeenCalledWith(expect.objectContaining({ ...pic, text: "Афиша", frame: false, props: { size: 64 }, back: false }));
      compose.mockResolvedValueOnce({ ok: false } as never);
      expect(await runTool([canvasTool()], "canvas_place_picture", {}, "нет")).toEqual({ ok: false, error: "не получилось положить на холст" });
    } finally {
      off();
    }
  });
});
