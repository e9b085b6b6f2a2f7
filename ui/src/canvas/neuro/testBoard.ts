// A board for the run tests: its items, the project and each commit counted.
import type { CanvasItem } from "../model/types";
import type { EditBoard } from "./edit";

export class TestBoard implements EditBoard {
  projectId: string | null = "proj";
  commits = 0;
  constructor(public list: CanvasItem[]) {}
  items = () => this.list;
  commit = (items: CanvasItem[]) => {
    this.commits++;
    this.list = items;
    return true;
  };
}
