import { describe, expect, it } from "vitest";
import { fileUriPaths } from "./uriList";

describe("fileUriPaths", () => {
  it.each([
    ["file:///tmp/%D0%A0%D0%B0%D0%B1%D0%BE%D1%87%D0%B8%D0%B9%20%D1%81%D1%82%D0%BE%D0%BB/a%20b.png\r\n", ["/tmp/Рабочий стол/a b.png"]],
    ["# a comment\r\nfile:///a.png\r\nfile://localhost/b.mov\r\n\r\n", ["/a.png", "/b.mov"]],
    ["https://example.com/x.png\nfile://otherhost/c.png\nnot a uri\nfile:///d%ZZ.png", []],
    ["file:///C:/Work/%D0%9A%D0%BB%D0%B8%D0%BF.mp4", ["C:\\Work\\Клип.mp4"]],
    ["", []],
  ])("%j → %j", (list, paths) => expect(fileUriPaths(list)).toEqual(paths));
});
