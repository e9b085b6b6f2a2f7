// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { cleanNoteHtml, escapeHtml, typedLink } from "./noteHtml";

describe("the note allow-list", () => {
  it.each([
    ["kept formatting", "<b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><s>f</s><br><div><p><span>g</span></p></div>", "<b>a</b><strong>b</strong><i>c</i><em>d</em><u>e</u><s>f</s><br><div><p><span>g</span></p></div>"],
    ["a script and a style go with their content", 'a<script>alert(1)</script><style>*{color:red}</style>b', "ab"],
    ["handlers and other attributes go", '<b onclick="x()" style="color:red" class="k" id="i">t</b>', "<b>t</b>"],
    ["an image with a handler is unwrapped to nothing", '<img src=x onerror="alert(1)">t', "t"],
    ["a javascript: link keeps its text only", '<a href="javascript:alert(1)">t</a>', "t"],
    ["a data: link keeps its text only", '<a href="data:text/html,&lt;script&gt;">t</a>', "t"],
    ["a relative link keeps its text only", '<a href="page.html">t</a>', "t"],
    ["http, https and mailto links stay, with nothing but href", '<a href="https://x.test/a" target="_blank" onmouseover="y()">a</a><a href="mailto:a@b.test">m</a>', '<a href="https://x.test/a">a</a><a href="mailto:a@b.test">m</a>'],
    ["nested SVG with a script is text at most", '<svg><g><script>alert(1)</script><a href="javascript:x"><text>s</text></a></g></svg>', "s"],
    ["unknown elements are unwrapped around kept ones", "<section><h1>t<b>b</b></h1><iframe src='https://x'></iframe></section>", "t<b>b</b>"],
    ["a form field is no text", "<form><input value='v'><button>k</button></form>", "k"],
    ["text stays text", "1 &lt; 2 &amp; <b>&quot;q&quot;</b>", "1 &lt; 2 &amp; <b>\"q\"</b>"],
  ])("%s", (_, html, clean) => {
    expect(cleanNoteHtml(html)).toBe(clean);
  });

  it("a cleaned text cleans to itself, and typed text becomes text", () => {
    const once = cleanNoteHtml('<div>x<a href="https://a.test/?q=1&amp;b=2">y</a><u>z</u></div>');
    expect(cleanNoteHtml(once)).toBe(once);
    expect(cleanNoteHtml(escapeHtml('<img src=x onerror="alert(1)">'))).toBe("&lt;img src=x onerror=\"alert(1)\"&gt;");
  });

  it.each([
    ["ivan@example.test", "mailto:ivan@example.test"],
    ["example.test/a@b", "https://example.test/a@b"],
    ["example.test", "https://example.test/"],
    ["http://x.test", "http://x.test/"],
    ["javascript:alert(1)", null],
    ["  ", null],
  ])("a typed link %j becomes %j", (typed, href) => {
    expect(typedLink(typed)).toBe(href);
  });
});
