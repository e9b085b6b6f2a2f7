// Timeline menus as data: the view draws them with the frame's context menu.
export type TlMenuEntry =
  | "-"
  | { head: string }
  | { label: string; hint?: string | undefined; danger?: boolean; disabled?: boolean; checked?: boolean; attr?: string; swatch?: string; run: () => void };

export interface TlMenu {
  x: number;
  y: number;
  kind: string;
  entries: TlMenuEntry[];
}
