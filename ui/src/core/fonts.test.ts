// The font faces are written out by hand so that only the Latin and
// Cyrillic files are bundled; this keeps them in step with the packages.
import { existsSync, readFileSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join } from "node:path";
import { describe, expect, it } from "vitest";

const require = createRequire(import.meta.url);
const css = readFileSync(join(__dirname, "fonts.css"), "utf8");

interface Face {
  family: string;
  weight: string;
  src: string;
  range: string;
}

function faces(text: string): Face[] {
  return [...text.matchAll(/@font-face\s*{([^}]*)}/g)].map(([, body]) => {
    const get = (name: string) => new RegExp(`${name}:\\s*([^;]+);`).exec(body!)?.[1]?.trim() ?? "";
    return {
      family: get("font-family").replace(/['"]/g, "").replace(/ Variable$/, ""),
      weight: get("font-weight"),
      src: /url\(["']?([^"')]+)["']?\)/.exec(get("src"))?.[1] ?? "",
      range: get("unicode-range").replace(/\s+/g, ""),
    };
  });
}

const families = [
  ["Golos Text", "golos-text"],
  ["Unbounded", "unbounded"],
  ["Manrope", "manrope"],
  ["JetBrains Mono", "jetbrains-mono"],
] as const;

describe("font faces", () => {
  it("are exactly the Latin and Cyrillic subsets of the four families", () => {
    const expected = families.flatMap(([, pkg]) =>
      ["latin", "cyrillic"].map((subset) => `@fontsource-variable/${pkg}/files/${pkg}-${subset}-wght-normal.woff2`),
    );
    expect(faces(css).map((f) => f.src)).toEqual(expected);
  });

  it.each(families)("%s matches its package's file, weights and ranges", (family, pkg) => {
    const root = dirname(require.resolve(`@fontsource-variable/${pkg}/package.json`));
    const published = faces(readFileSync(join(root, "wght.css"), "utf8"));
    const ours = faces(css).filter((f) => f.family === family);
    expect(ours).toHaveLength(2);
    for (const face of ours) {
      const file = face.src.replace(`@fontsource-variable/${pkg}/`, "./");
      const theirs = published.find((p) => p.src === file);
      expect(theirs, face.src).toBeDefined();
      expect(existsSync(join(root, file))).toBe(true);
      expect({ family: face.family, weight: face.weight, range: face.range }).toEqual({
        family: theirs!.family,
        weight: theirs!.weight,
        range: theirs!.range,
      });
    }
  });
});
