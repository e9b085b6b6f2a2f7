// Timeline menus as data: the view draws them with the frame's context menu.
export type TlMenuEntry =
  | "-"
  | { head: string }
  /** Opens its entries in place of the menu's. */
  | { label: string; hint?: string | undefined; disabled?: boolean; attr?: string; sub: TlMenuEntry[] }
  | { label: string; hint?: string | undefined; danger?: boolean; disabled?: boolean; checked?: boolean; attr?: string; swatch?: string; run: () => void };

export interface TlMenu {
  x: number;
  y: number;
  kind: string;
  entries: TlMenuEntry[];
}

export type TlMenuAction = Extract<TlMenuEntry, { run: () => void }>;

/** The entries that run something, submenus' included, in menu order. */
export const menuActions = (entries: readonly TlMenuEntry[]): TlMenuAction[] =>
  entries.flatMap((e) => (e === "-" || "head" in e ? [] : "sub" in e ? menuActions(e.sub) : [e]));
