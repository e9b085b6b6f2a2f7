// @vitest-environment jsdom
import { describe, expect, it } from "vitest";
import { liftUniform, removeRichProps, replaceRichColour, richColours, richInUse, richPlainText, sanitizeRich } from "./richText";

describe("rich text sanitiser", () => {
  it.each([
    ["plain text is escaped", "a < b & c", "a &lt; b &amp; c"],
    ["script dropped with its content", 'x<script>window.flag=1</script>y', "xy"],
    ["style and iframe dropped with their content", "<style>body{}</style><iframe>in</iframe>ok", "ok"],
    ["noscript, template, object, embed dropped", "<noscript>n</noscript><template>t</template><object>o</object><embed src=x>e", "e"],
    ["event handler and link gone", '<a href="javascript:x" onclick="x()">go</a>', "go"],
    ["img with onerror leaves nothing", '<img src=x onerror="window.flag=1">t', "t"],
    ["allowed style kept", '<span style="color: #ff0000; font-weight: 700">r</span>', '<span style="color: #ff0000; font-weight: 700">r</span>'],
    ["other properties dropped", '<span style="background: red; position: fixed; color: #fff">r</span>', '<span style="color: #fff">r</span>'],
    ["url( dropped", '<span style="color: url(http//x)">r</span>', "r"],
    ["expression dropped", '<span style="color: expression(alert(1))">r</span>', "r"],
    ["colon or semicolon smuggling dropped", '<span style="font-family: a\\3a b">r</span>', "r"],
    ["nested spans inherit and override", '<span style="color: #111; font-size: 20px">a<span style="color: #222">b</span></span>',
      '<span style="color: #111; font-size: 20px">a</span><span style="color: #222; font-size: 20px">b</span>'],
    ["divs and brs become lines", "<div>one</div><div>two<br>three</div><p>four</p>", "one<br>two<br>three<br>four"],
    ["a leading div adds no line", "<div>one</div>", "one"],
    ["quotes in a value are escaped in the attribute", `<span style="font-family: 'A B', &quot;C&quot;">x</span>`, '<span style="font-family: \'A B\', &quot;C&quot;">x</span>'],
  ])("%s", (_name, input, output) => {
    expect(sanitizeRich(input)).toBe(output);
  });

  it("is stable: sanitising its own output changes nothing", () => {
    const once = sanitizeRich('<div style="color: #123">a<b>b</b></div><br><span style="font-size: 9px">c</span>');
    expect(sanitizeRich(once)).toBe(once);
  });

  it("gives plain text with line feeds and is used only with a styled run", () => {
    expect(richPlainText("<div>a</div><div>b</div>")).toBe("a\nb");
    expect(richInUse("<div>a</div>")).toBeNull();
    expect(richInUse('<span style="color: #fff">a</span><script>x</script>')).toBe('<span style="color: #fff">a</span>');
  });
});

describe("derived operations", () => {
  const html = '<span style="color: #AA0000; font-size: 20px">a</span><span style="color: #00bb00; font-size: 20px">b</span><span style="color: #aa0000">c</span>';

  it("lists, replaces and removes", () => {
    expect(richColours(html)).toEqual(["#AA0000", "#00bb00", "#aa0000"]);
    expect(richColours(replaceRichColour(html, "#aa0000", "#000"))).toEqual(["#000", "#00bb00"]);
    expect(removeRichProps(html, ["color"])).toBe('<span style="font-size: 20px">a</span><span style="font-size: 20px">b</span>c');
  });

  const item = { size: 14, lh: 1.45, ls: 0, weight: 400, italic: false };
  it.each([
    ["every run the same size", '<span style="font-size: 20px">a</span> <span style="font-size: 20px">b</span>', { size: 20 }],
    ["a differing run lifts nothing for that field", '<span style="font-size: 20px">a</span><span style="font-size: 21px">b</span>', { size: undefined }],
    ["blank runs do not count", '<span style="font-weight: 700">a</span><span style="font-weight: 300"> </span>', { weight: 700 }],
    ["a run without the property has the item's value", '<span style="font-style: italic">a</span>b', { italic: undefined }],
    ["italic and spacing together", '<span style="font-style: italic; letter-spacing: 1.5px">a</span>', { italic: true, ls: 1.5 }],
  ])("lifts: %s", (_n, input, lifted) => {
    const out = liftUniform(input, item);
    for (const [k, v] of Object.entries(lifted)) expect(out[k as keyof typeof out]).toBe(v);
  });
});
