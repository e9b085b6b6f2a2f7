// jsdom has no DataTransfer and no DragEvent: just enough of both for the
// page's own drags, which carry text types and read them back.
export function installDragEvents(win: Window & typeof globalThis = window): void {
  class TextTransfer {
    private readonly data = new Map<string, string>();
    effectAllowed = "uninitialized";
    dropEffect = "none";
    readonly files: File[] = [];
    get types(): string[] {
      return [...this.data.keys()];
    }
    setData(type: string, value: string): void {
      this.data.set(type, value);
    }
    getData(type: string): string {
      return this.data.get(type) ?? "";
    }
  }
  class Drag extends win.MouseEvent {
    readonly dataTransfer: DataTransfer | null;
    constructor(type: string, init: DragEventInit = {}) {
      super(type, init);
      this.dataTransfer = init.dataTransfer ?? null;
    }
  }
  Object.assign(win, { DataTransfer: TextTransfer, DragEvent: Drag });
  Object.assign(globalThis, { DataTransfer: TextTransfer, DragEvent: Drag });
}
