// Label colours of clips, layers and markers: the stored name and how it is drawn.
export const LABEL_COLOURS: Readonly<Record<string, string>> = {
  red: "#d9605a",
  orange: "#e08e45",
  yellow: "#d8c250",
  green: "#5fae6a",
  teal: "#4aa9a4",
  blue: "#5a8fd9",
  violet: "#9277d6",
  pink: "#d474a9",
};

export const labelColour = (name: string | null | undefined): string | null => (name ? (LABEL_COLOURS[name] ?? (name.startsWith("#") ? name : null)) : null);
