// The user's wording of the engine's syntax and run-time messages.
import { t } from "../../../core/texts";

// Rows in order; the first whose pattern matches gives the key, and its
// groups fill {v0}, {v1}, {v2}.
const ROWS: readonly (readonly [RegExp, string])[] = [
  [/^layer has no parent$/, "ae.expr.e.no_parent"],
  [/^circular reference: "(.+)" reads itself$/s, "ae.expr.e.circular"],
  [/^effect "(.+)" not found on layer "(.+)"$/s, "ae.expr.e.no_effect"],
  [/^key (.+) does not exist$/s, "ae.expr.e.no_key"],
  [/^layer (.+) not found$/s, "ae.expr.e.no_layer"],
  [/^comp "(.+)" not found$/s, "ae.expr.e.no_comp"],
  [/^property "(.+)" not found in effect "(.+)"$/s, "ae.expr.e.no_prop"],
  [/^unknown loop type "(.*)"$/s, "ae.expr.e.loop_type"],
  [/^result is not a number$/, "ae.expr.e.nan"],
  [/^"(.+)" is not supported in expressions$/s, "ae.expr.e.unsupported_word"],
  [/^expected "(.+)"$/s, "ae.expr.e.expected"],
  [/^unexpected character "(.+)"$/s, "ae.expr.e.unexpected_char"],
  [/^unexpected end of expression$/, "ae.expr.e.unexpected_end"],
  [/^unexpected "(.+)"$/s, "ae.expr.e.unexpected"],
  [/^unterminated (comment|string|template)$/, "ae.expr.e.unterminated"],
  [/^missing \}$/, "ae.expr.e.missing_brace"],
  [/^expected (:|a key|a name|a property name|catch or finally|while)$/, "ae.expr.e.expected"],
  [/^invalid (assignment|update) target$/, "ae.expr.e.bad_target"],
  [/^nested templates are not supported$/, "ae.expr.e.nested_tpl"],
  [/^regular expressions are not supported$/, "ae.expr.e.regex"],
  [/^expression took too long \((?:step|time) limit\)$/, "ae.expr.e.too_long"],
  [/^too much recursion$/, "ae.expr.e.recursion"],
  [/^"(.+)" is already declared$/s, "ae.expr.e.declared"],
  [/^cannot assign to "(.+)"$/s, "ae.expr.e.assign"],
  [/^cannot read "(.+)" of (null|undefined)$/s, "ae.expr.e.read_of"],
  [/^cannot set "(.+)"$/s, "ae.expr.e.set"],
  [/^property "(.+)" is not available$/s, "ae.expr.e.prop_closed"],
  [/^cannot (multiply|divide) an array by an array$/, "ae.expr.e.arr_arr"],
  [/^cannot apply "(.+)" to (\S+) and (\S+)$/s, "ae.expr.e.bad_op"],
  [/^array index out of range$/, "ae.expr.e.index_range"],
  [/^(?:array|string|repeat) is too long$/, "ae.expr.e.too_big"],
  [/^callback must be a function$/, "ae.expr.e.callback"],
  [/^for…of needs an array or a string$/, "ae.expr.e.for_of"],
  [/^property key must be a number or a string$/, "ae.expr.e.key_kind"],
  [/^replace takes two strings$/, "ae.expr.e.replace"],
  [/^value of an unsupported kind$/, "ae.expr.e.kind"],
  [/^(?:unsupported expression|unsupported statement|unknown operator) (.+)$/s, "ae.expr.e.unsupported"],
  [/^(.+) is not defined$/s, "ae.expr.e.not_defined"],
  [/^(.+) is not a function$/s, "ae.expr.e.not_function"],
];

/** The user's text of an engine message; a message no row knows is shown as it is. */
export function expressionErrorText(message: string): string {
  for (const [pattern, key] of ROWS) {
    const m = pattern.exec(message);
    if (!m) continue;
    const params: Record<string, string> = {};
    m.slice(1).forEach((g, i) => (params[`v${i}`] = g ?? ""));
    return t(key, params);
  }
  return message;
}

/** How the expression field shows a failure: with its line when it has one. */
export function expressionErrorLine(message: string, line: number): string {
  const text = expressionErrorText(message);
  return line > 0 ? t("ae.expr.e.at_line", { v0: line, v1: text }) : text;
}
