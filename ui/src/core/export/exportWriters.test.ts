// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";

const invoke = vi.fn();
vi.mock("../bridge", async (orig) => ({ ...(await orig<typeof import("../bridge")>()), invoke: (...a: unknown[]) => invoke(...a) }));

import { blocksToRows, htmlToRows, pageExportRows, textExportRows, type ExportRow } from "./exportRows";
import { htmlExport, markdownExport, plainTextExport, printableHtml } from "./exportWriters";
import { inlineExportImages } from "./inlineExportImages";
import { writePageDocx } from "./pageOutputs";

const txt = (text: string, styles = {}) => ({ type: "text", text, styles });
const para = (...content: unknown[]) => ({ type: "paragraph", props: {}, content, children: [] });

const FIXTURE = [
  { type: "heading", props: { level: 1 }, content: [txt("Итоги")], children: [] },
  para(txt("Смотри "), { type: "link", href: "https://x.test", content: [txt("отчёт")] }, txt(" и *звёзды*")),
  { type: "bulletListItem", props: {}, content: [txt("один")], children: [{ type: "numberedListItem", props: {}, content: [txt("вложенный")], children: [] }] },
  { type: "checkListItem", props: { checked: true }, content: [txt("готово")], children: [] },
  { type: "quote", props: {}, content: [txt("цитата")], children: [] },
  { type: "codeBlock", props: {}, content: [txt("a * b_c")], children: [] },
  { type: "heading", props: { level: 4 }, content: [txt("Мелко")], children: [] },
  { type: "table", props: {}, content: { type: "tableContent", rows: [] }, children: [] },
  { type: "pageLink", props: { pageId: "p2" }, children: [] },
  para(),
];

describe("export rows", () => {
  it("walks blocks depth first and leaves tables and program blocks out", () => {
    expect(blocksToRows(FIXTURE)).toEqual([
      { kind: "h", text: "Итоги", level: 1 },
      { kind: "p", text: "Смотри отчёт и *звёзды*" },
      { kind: "li", text: "один", ordered: false },
      { kind: "li", text: "вложенный", ordered: true },
      { kind: "li", text: "готово", ordered: false },
      { kind: "quote", text: "цитата" },
      { kind: "code", text: "a * b_c" },
      { kind: "h", text: "Мелко", level: 4 },
    ]);
  });

  it("reads older HTML by its top-level elements", () => {
    const html = 'loose<h2>Заг</h2><ul><li>а</li></ul><ol><li>б</li></ol><div><p>в</p><img src="x.png" alt="подпись"></div><blockquote>ц</blockquote><pre>код</pre><p> </p>';
    expect(htmlToRows(html)).toEqual([
      { kind: "h", text: "Заг", level: 2 },
      { kind: "li", text: "а", ordered: false },
      { kind: "li", text: "б", ordered: true },
      { kind: "p", text: "в" },
      { kind: "img", text: "подпись", src: "x.png" },
      { kind: "quote", text: "ц" },
      { kind: "code", text: "код" },
    ]);
    expect(pageExportRows({ content: "<h1>Старое</h1>" })).toEqual([{ kind: "h", text: "Старое", level: 1 }]);
  });

  it("reads plain text line by line with fenced code kept raw", () => {
    const text = "# Один\n\n##### не заголовок\n> ц\n- а\n* б\n• в\n2) г\n```\n  x  *\n\n```\nтекст  \n```\nоткрыт";
    expect(textExportRows(text)).toEqual([
      { kind: "h", text: "Один", level: 1 },
      { kind: "p", text: "##### не заголовок" },
      { kind: "quote", text: "ц" },
      { kind: "li", text: "а", ordered: false },
      { kind: "li", text: "б", ordered: false },
      { kind: "li", text: "в", ordered: false },
      { kind: "li", text: "г", ordered: true },
      { kind: "code", text: "  x  *\n" },
      { kind: "p", text: "текст" },
      { kind: "code", text: "открыт" },
    ]);
  });

  it("gives no row for a page that holds only a table", () => {
    expect(pageExportRows({ content: JSON.stringify([FIXTURE[7]]) })).toEqual([]);
  });
});

describe("writers", () => {
  const rows = blocksToRows(FIXTURE);

  it("writes plain text", () => {
    expect(plainTextExport("Заметка", rows)).toBe(
      "Заметка\n=======\n\nИтоги\n-----\n\nСмотри отчёт и *звёзды*\n\n• один\n• вложенный\n• готово\n> цитата\n\na * b_c\n\nМелко\n-----\n",
    );
  });

  it("underlines a long heading with at most 60 dashes", () => {
    const long = "д".repeat(100);
    const out = plainTextExport("", [{ kind: "h", text: long, level: 2 }]).split("\n");
    expect(out).toEqual([long, "-".repeat(60), ""]);
  });

  it("writes Markdown, escaping text but not code", () => {
    expect(markdownExport("Заметка", rows)).toBe(
      "# Заметка\n\n## Итоги\n\nСмотри отчёт и \\*звёзды\\*\n\n- один\n1. вложенный\n- готово\n\n> цитата\n\n```\na * b_c\n```\n\n##### Мелко\n",
    );
  });

  it("writes an HTML page with headings one level down and runs of items in lists", () => {
    const out = htmlExport("A & <B>", rows);
    expect(out.startsWith('<!doctype html>\n<html lang="ru">')).toBe(true);
    expect(out).toContain("<title>A &amp; &lt;B&gt;</title>");
    const body = out.slice(out.indexOf("<body>"));
    expect(body).toBe(
      [
        "<body>",
        "<h1>A &amp; &lt;B&gt;</h1>",
        "<h2>Итоги</h2>",
        "<p>Смотри отчёт и *звёзды*</p>",
        "<ul>",
        "<li>один</li>",
        "</ul>",
        "<ol>",
        "<li>вложенный</li>",
        "</ol>",
        "<ul>",
        "<li>готово</li>",
        "</ul>",
        "<blockquote>цитата</blockquote>",
        "<pre><code>a * b_c</code></pre>",
        "<h5>Мелко</h5>",
        "</body>",
        "</html>",
      ].join("\n"),
    );
  });

  it("prints headings at their own level with the shipped fonts", () => {
    const out = printableHtml("Т", rows);
    expect(out).toContain('<h1 class="doc-title">Т</h1>');
    expect(out).toContain("<h4>Мелко</h4>");
    expect(out).toContain('"Golos Text",system-ui,sans-serif');
    expect(out).toContain('"JetBrains Mono"');
    expect(out).not.toMatch(/Segoe|Consolas/);
  });
});

describe("pictures", () => {
  const missing: ExportRow[] = [{ kind: "img", text: "схема", src: "local-media://gone.png" }];

  it("turn into the missing line in every format when they cannot be read", async () => {
    const rows = await inlineExportImages(missing, () => Promise.reject(new Error("нет файла")));
    expect(rows).toEqual([{ kind: "p", text: "[картинка не найдена]" }]);
    for (const write of [plainTextExport, htmlExport, printableHtml]) expect(write("", rows)).toContain("[картинка не найдена]");
    // Markdown escapes the brackets, so the line reads the same when rendered.
    expect(markdownExport("", rows)).toBe("\\[картинка не найдена\\]\n");
  });

  it("go into the docx_write payload as data URLs", async () => {
    const png = "data:image/png;base64,iVBORw0KGgo=";
    invoke.mockResolvedValue(null);
    await writePageDocx("/tmp/x.docx", "Отчёт", [
      { kind: "h", text: "Заг", level: 2 },
      { kind: "img", text: "кадр", src: png },
      { kind: "li", text: "а", ordered: true },
    ]);
    expect(invoke).toHaveBeenCalledWith("docx_write", {
      path: "/tmp/x.docx",
      doc: {
        title: "Отчёт",
        rows: [
          { kind: "h", text: "Заг", level: 2, ordered: false, data: "" },
          { kind: "img", text: "кадр", level: 0, ordered: false, data: png },
          { kind: "li", text: "а", level: 0, ordered: true, data: "" },
        ],
      },
    });
  });
});

beforeEach(() => invoke.mockReset());
