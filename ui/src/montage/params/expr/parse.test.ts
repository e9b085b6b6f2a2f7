import { describe, expect, it } from "vitest";
import { isSyntaxError, parseExpression } from "./parse";
import type { Expr, Program } from "./syntax";
import { tokenize } from "./tokens";
import { expressionErrorLine, expressionErrorText } from "./errors";

function program(src: string): Program {
  const p = parseExpression(src);
  if (isSyntaxError(p)) throw new Error(`${src}: ${p.message}`);
  return p;
}

/** A compact picture of an expression tree: operators and names in brackets. */
function shape(e: Expr): string {
  switch (e.type) {
    case "Bin":
    case "Logic":
      return `(${shape(e.a)} ${e.op} ${shape(e.b)})`;
    case "Unary":
      return `(${e.op}${e.op === "typeof" ? " " : ""}${shape(e.a)})`;
    case "Id":
      return e.name;
    case "Lit":
      return String(e.v);
    case "Update":
      return e.prefix ? `${e.op}${shape(e.a)}` : `${shape(e.a)}${e.op}`;
    default:
      return e.type;
  }
}

const firstExpr = (src: string) => {
  const s = program(src).body[0]!;
  if (s.type !== "Expr") throw new Error(`${src}: not an expression statement`);
  return shape(s.e);
};

describe("parseExpression", () => {
  it.each([
    ["2 ** 3 ** 2", "(2 ** (3 ** 2))"],
    ["-2 ** 2", "((-2) ** 2)"],
    ["a ?? b || c", "(a ?? (b || c))"],
    ["a || b ?? c", "((a || b) ?? c)"],
    ["1 + 2 * 3 - 4", "((1 + (2 * 3)) - 4)"],
    ["a < b == c & d", "(((a < b) == c) & d)"],
    ["typeof x + 1", "((typeof x) + 1)"],
  ])("%s groups as %s", (src, expected) => {
    expect(firstExpr(src)).toBe(expected);
  });

  it("ends statements at line breaks where JavaScript would", () => {
    const kinds = (src: string) => program(src).body.map((s) => (s.type === "Expr" ? s.e.type : s.type));
    expect(kinds("x = 1; x")).toEqual(["Assign", "Id"]);
    expect(kinds("x = 1\nx")).toEqual(["Assign", "Id"]);
    const ret = program("function f() { return\nx }").body[0]!;
    expect(ret.type === "FnDecl" && ret.fn.body.body.map((s) => s.type)).toEqual(["Return", "Expr"]);
    expect(ret.type === "FnDecl" && ret.fn.body.body[0]).toMatchObject({ arg: null });
    const two = program("a\n++b").body;
    expect(two.map((s) => (s.type === "Expr" ? shape(s.e) : s.type))).toEqual(["a", "++b"]);
  });

  it("reads literals, arrows, templates and for…of", () => {
    expect(program("[1, 2, ]").body[0]).toMatchObject({ e: { type: "Arr", items: [{ v: 1 }, { v: 2 }] } });
    expect(program("({a, 'b': 2})").body[0]).toMatchObject({ e: { type: "Obj", props: [{ key: "a" }, { key: "b" }] } });
    expect(program("(a, b = 1) => a + b").body[0]).toMatchObject({ e: { type: "Fn", params: [{ name: "a" }, { name: "b" }] } });
    expect(program("`x${a}y${}z`").body[0]).toMatchObject({ e: { type: "Tpl", parts: ["x", { type: "Id" }, "y", { v: "" }, "z"] } });
    expect(program("for (const k of ks) k").body[0]).toMatchObject({ type: "ForOf", kind: "const", name: "k" });
  });

  it.each([
    ["new Date()", '"new" is not supported in expressions', 1],
    ["1\n\nthis.x", '"this" is not supported in expressions', 3],
    ["'abc", "unterminated string", 1],
    ["'a\nb'", "unterminated string", 1],
    ["`a${b", "unterminated template", 1],
    ["`a${`b`}`", "nested templates are not supported", 1],
    ["/* open", "unterminated comment", 1],
    ["/re/.test(s)", "regular expressions are not supported", 1],
    ["[1, , 2]", 'unexpected ","', 1],
    ["{a, 'b': 2}", 'unexpected ":"', 1],
    ["...x", 'unexpected "..."', 1],
    ["x >>>= 1", 'unexpected "="', 1],
    ["1 = 2", "invalid assignment target", 1],
    ["++1", "invalid update target", 1],
    ["{ 1", "missing }", 1],
    ["do x; until (y)", "expected while", 1],
    ["try {}", "expected catch or finally", 1],
    ["({'a'})", "expected :", 1],
    ["({[a]: 1})", "expected a key", 1],
    ["a.+", "expected a property name", 1],
    ["let 1", "expected a name", 1],
    ["f(1", 'expected ")"', 1],
    ["1 +", "unexpected end of expression", 1],
    ["x # y", 'unexpected character "#"', 1],
  ])("%j fails with %j at line %i", (src, message, line) => {
    expect(parseExpression(src)).toEqual({ message, line });
  });

  it("answers a deeply nested source with an error instead of throwing", () => {
    const r = parseExpression("(".repeat(100_000) + "1" + ")".repeat(100_000));
    expect(isSyntaxError(r) ? r.message : "tree").toBe("too much recursion");
  });
});

describe("tokenize", () => {
  it("reads numbers, escapes and templates", () => {
    const tokens = tokenize("0x1F 1. .5 2e3 '\\u0041\\n' `\\n${a}`");
    expect(Array.isArray(tokens) && tokens.map((t) => t.value)).toEqual([31, 1, 0.5, 2000, "u0041\n", ["n", "a", ""], ""]);
  });
});

describe("expressionErrorText", () => {
  it.each([
    ['"new" is not supported in expressions', "«new» в выражениях не поддерживается"],
    ['expected ")"', "Ожидалось «)»"],
    ["expected catch or finally", "Ожидалось «catch or finally»"],
    ['unexpected character "#"', "Неожиданный символ «#»"],
    ["unterminated template", "Не закрыта строка, шаблон или комментарий"],
    ["expression took too long (time limit)", "Выражение считается слишком долго — остановлено"],
    ["foo is not defined", "«foo» не определено"],
    ['cannot read "x" of undefined', "Нельзя прочитать «x» у undefined"],
    ['cannot apply "/" to number and array', "Нельзя применить «/» к number и array"],
    ["string is too long", "Слишком длинный результат"],
    ["unsupported statement Label", "Не поддерживается: Label"],
    ["something else", "something else"],
  ])("%j reads %j", (message, text) => {
    expect(expressionErrorText(message)).toBe(text);
  });

  it("puts the line before a located error", () => {
    expect(expressionErrorLine("too much recursion", 4)).toBe("Ошибка в строке 4: Слишком глубокая рекурсия");
    expect(expressionErrorLine("too much recursion", 0)).toBe("Слишком глубокая рекурсия");
  });
});
