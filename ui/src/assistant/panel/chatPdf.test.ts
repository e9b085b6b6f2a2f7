import { describe, expect, it } from "vitest";
import { readChat } from "../chats";
import { chatHtml } from "./chatPdf";

describe("a chat as a printable page", () => {
  const chat = readChat({
    id: "c",
    title: "Смета",
    msgs: [
      { role: "user", text: "<script>alert(1)</script> & всё", at: Date.UTC(2026, 0, 2, 9, 5), files: [{ name: "кадр.png", path: "/r/кадр.png", kind: "image" }] },
      { role: "assistant", text: "Вот:\n```js\nconst a = 1 < 2;\n```\n\nАбзац\nвторой", at: 0 },
      { role: "note", text: "Не вышло: <b>", err: true, at: 0 },
    ],
  });
  const html = chatHtml({ chat, title: "Смета", persona: "Тувра", you: "Вы", lang: "ru", now: 0, pictures: new Map([["/r/кадр.png", "data:image/png;base64,AAAA"], ["x", "javascript:1"]]) });

  it("escapes every text and keeps no markup of the messages", () => {
    expect(html).not.toContain("<script>alert");
    expect(html).toContain("&lt;script&gt;alert(1)&lt;/script&gt; &amp; всё");
    expect(html).toContain('<div class="note err">Не вышло: &lt;b&gt;</div>');
  });

  it("lays out messages, code without its language line, paragraphs and pictures", () => {
    expect(html).toContain('<html lang="ru">');
    expect(html).toContain('<h1 class="chat-title">Смета</h1>');
    expect(html).toContain('<div class="msg mine"><div class="who">Вы<span class="at">');
    expect(html).toContain("<pre>const a = 1 &lt; 2;</pre>");
    expect(html).toContain("<p>Абзац<br>второй</p>");
    expect(html).toContain('<figure><img src="data:image/png;base64,AAAA"></figure>');
    expect(html).toContain('<div class="file">📎 кадр.png</div>');
  });
});
