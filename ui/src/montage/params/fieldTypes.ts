// The shape of an animatable field, apart from the sources that fill it, so
// that the field tables and the controls can name it without a circle.
export type UnitKind = "pct" | "px" | "deg" | "int" | "slider" | "pct100";

/** One animatable field: its default decides its kind (a hex text is a colour, an array a curve or path). */
export interface FieldSpec {
  dflt: number | string | number[];
  lo?: number;
  hi?: number;
  u?: UnitKind;
  /** Value change per pixel of drag. */
  q?: number;
  label?: string;
  /** A colour wheel: its axes x, y, v are the parameters. */
  wheel?: boolean;
  shape?: "path" | "curve";
}

export type FieldTable = Readonly<Record<string, FieldSpec>>;
