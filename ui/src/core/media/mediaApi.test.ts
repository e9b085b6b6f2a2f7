import { describe, expect, it } from "vitest";
import { defaultDocument } from "../model/defaults";
import { appStore } from "../store/appStore";
import { libraryRowOf } from "./mediaApi";
import { libraryEntry } from "./refs";

describe("libraryRowOf", () => {
  it("finds a row just added to the document and notes it for the references", () => {
    const row = { id: "fresh1", name: "кадр.png", ownerId: "p1" };
    appStore.setState({ data: { ...defaultDocument(), media: [row] } });
    expect(libraryEntry("fresh1")).toBeUndefined();
    expect(libraryRowOf("fresh1")).toEqual(row);
    expect(libraryEntry("fresh1")).toEqual(row);
    expect(libraryRowOf("nowhere")).toBeUndefined();
  });
});
