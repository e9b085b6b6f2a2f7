// @vitest-environment node
// Planning a drop: glTF resources flattened beside it, missing ones named.
import { describe, expect, it } from "vitest";
import { planDrop } from "./dropModels";

const gltf = JSON.stringify({ buffers: [{ uri: "./a/b.bin" }], images: [{ uri: "./a/b.png" }, { uri: "tex.png" }] });
const file = (name: string, body = "x") => new File([body], name);

describe("dropped models", () => {
  it("imports a glTF with its resources under flat names", async () => {
    const plan = await planDrop([
      { rel: "car.gltf", file: file("car.gltf", gltf) },
      { rel: "a/b.bin", file: file("b.bin", "BIN") },
      { rel: "a/b.png", file: file("b.png") },
      { rel: "tex.png", file: file("tex.png") },
      { rel: "notes.txt", file: file("notes.txt") },
    ]);
    expect(plan.models).toBe(1);
    expect(plan.missing).toEqual([]);
    expect(plan.files.map((f) => f.name)).toEqual(["car.gltf", "a_b.bin", "a_b.png", "tex.png"]);
    expect(JSON.parse(await plan.files[0]!.text())).toEqual({ buffers: [{ uri: "a_b.bin" }], images: [{ uri: "a_b.png" }, { uri: "tex.png" }] });
    expect(await plan.files[1]!.text()).toBe("BIN");
  });

  it("opens nothing of a glTF whose files are missing and names them", async () => {
    const plan = await planDrop([
      { rel: "car.gltf", file: file("car.gltf", gltf) },
      { rel: "tex.png", file: file("tex.png") },
      { rel: "part.stl", file: file("part.stl") },
    ]);
    expect(plan.files.map((f) => f.name)).toEqual(["part.stl"]);
    expect(plan.missing).toEqual(["Рядом с «car.gltf» не хватает: ./a/b.bin, ./a/b.png. Перетащите папку целиком."]);
  });
});
