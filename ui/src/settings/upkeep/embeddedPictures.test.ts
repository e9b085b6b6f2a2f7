import { describe, expect, it } from "vitest";
import type { KestrixDocument } from "../../core/model/types";
import { moveEmbeddedPictures } from "./embeddedPictures";

describe("moving embedded pictures", () => {
  it("a canvas picture, an HTML tab picture and a page block end in the media store with references", async () => {
    const saved: string[] = [];
    const save = async (url: string) => (saved.push(url), `local-media://m${saved.length}.png`);
    const doc = {
      tasks: [
        {
          id: "t",
          tabs: [
            { id: "c", type: "canvas", content: JSON.stringify({ items: [{ id: "i", type: "img", src: "data:image/png;base64,AA" }, { id: "x", type: "text" }] }) },
            { id: "h", type: "text", content: '<p>a</p><img alt="q" src="data:image/jpeg;base64,BB"><img src="https://x/y.png">' },
          ],
        },
      ],
      notes: [],
      archive: [],
      pages: [{ id: "p", content: JSON.stringify([{ type: "image", props: { url: "data:image/gif;base64,CC" }, children: [{ type: "image", props: { url: "data:image/png;base64,DD" } }] }]) }],
    } as unknown as KestrixDocument;
    const out = await moveEmbeddedPictures(doc, save);
    expect(saved).toEqual(["data:image/png;base64,AA", "data:image/jpeg;base64,BB", "data:image/gif;base64,CC", "data:image/png;base64,DD"]);
    const tabs = out.tasks[0]!.tabs as { content: string }[];
    expect(JSON.parse(tabs[0]!.content).items[0].src).toBe("local-media://m1.png");
    expect(tabs[1]!.content).toBe('<p>a</p><img alt="q" src="local-media://m2.png"><img src="https://x/y.png">');
    const blocks = JSON.parse(out.pages[0]!.content);
    expect([blocks[0].props.url, blocks[0].children[0].props.url]).toEqual(["local-media://m3.png", "local-media://m4.png"]);
  });
});
