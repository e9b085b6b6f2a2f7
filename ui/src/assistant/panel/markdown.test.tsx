import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { Markdown, safeLink } from "./markdown";

const html = (text: string) => renderToStaticMarkup(<Markdown text={text} />).replace(/^<div class="qn-md">|<\/div>$/g, "");

describe("the model's Markdown", () => {
  it.each([
    ["headings of three sizes", "# Один\n## Два\n### Три", '<h3 class="qn-md-h1">Один</h3><h4 class="qn-md-h2">Два</h4><h5 class="qn-md-h3">Три</h5>'],
    ["a rule between paragraphs", "до\n- - -\nпосле", "<p>до</p><hr/><p>после</p>"],
    ["joined quote lines", "> первая\n> вторая", "<blockquote>первая<br/>вторая</blockquote>"],
    ["a bullet list with a nested numbered one", "- да\n  1. раз\n  2. два\n- нет", "<ul><li>да<ol start=\"1\"><li>раз</li><li>два</li></ol></li><li>нет</li></ul>"],
    ["a numbered list from its own number", "3) три\n4) четыре", '<ol start="3"><li>три</li><li>четыре</li></ol>'],
    ["inline code, bold and italic", "`x<y` **жирно** и *косо* и _тоже_", "<p><code>x&lt;y</code> <strong>жирно</strong> и <em>косо</em> и <em>тоже</em></p>"],
    ["a snake_case word stays a word", "имя snake_case_name", "<p>имя snake_case_name</p>"],
    ["a link to an address", "[сайт](https://example.org/a)", '<p><a href="https://example.org/a" title="https://example.org/a">сайт</a></p>'],
    ["a javascript: link as text", "[жми](javascript:alert(1))", "<p>[жми](javascript:alert(1))</p>"],
    ["raw <img onerror> as text", '<img src=x onerror="alert(1)">', "<p>&lt;img src=x onerror=&quot;alert(1)&quot;&gt;</p>"],
    ["a bare <script> as text", "<script>alert(1)</script>", "<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>"],
    ["a picture in Markdown as text", "![x](file:///etc/passwd)", "<p>![x](file:///etc/passwd)</p>"],
  ])("%s", (_, text, want) => {
    expect(html(text)).toBe(want);
  });

  it("a code block keeps its language and body, escaped, with the copy button", () => {
    const out = html("Смотри:\n```ts\nconst a = '<b>';\n```\nвсё");
    expect(out).toContain('<div class="qn-md-code" data-lang="ts">');
    expect(out).toContain("<pre><code>const a = &#x27;&lt;b&gt;&#x27;;</code></pre>");
    expect(out.startsWith("<p>Смотри:</p>")).toBe(true);
    expect(out.endsWith("<p>всё</p>")).toBe(true);
  });

  it("a table stays text: its rows read as lines", () => {
    expect(html("| a | b |\n|---|---|\n| 1 | <i>2</i> |")).toBe("<p>| a | b |<br/>|---|---|<br/>| 1 | &lt;i&gt;2&lt;/i&gt; |</p>");
  });

  it("an HTML block shows as a page in a frame without scripts", () => {
    const out = html("```html\n<script>alert(1)</script><b>hi</b>\n```");
    expect(out).toContain('sandbox=""');
    expect(out).not.toMatch(/allow-scripts/);
  });

  it.each([
    ["https://a.b", true],
    ["HTTP://a.b", true],
    ["mailto:x@y.z", true],
    ["javascript:alert(1)", false],
    ["data:text/html,x", false],
    ["file:///etc", false],
    ["asset://x", false],
  ])("link %s allowed: %s", (url, ok) => {
    expect(safeLink(url)).toBe(ok);
  });
});
