// The syntax tree of the expression language. Every node carries the line
// where it starts (lines count from 1).

export interface ExprSyntaxError {
  message: string;
  line: number;
}

export type DeclKind = "var" | "let" | "const";

export interface Param {
  name: string;
  dflt: Expr | null;
}

// ---- statements ------------------------------------------------------------

export interface Program {
  type: "Program";
  line: number;
  body: Stmt[];
}
export interface Block {
  type: "Block";
  line: number;
  body: Stmt[];
  /** Whether the block itself declares names (a block that does not needs no scope of its own). */
  scoped: boolean;
}
export interface Empty {
  type: "Empty";
  line: number;
}
export interface Decl {
  type: "Decl";
  line: number;
  kind: DeclKind;
  items: { name: string; init: Expr | null }[];
}
export interface FnDecl {
  type: "FnDecl";
  line: number;
  name: string;
  fn: Fn;
}
export interface If {
  type: "If";
  line: number;
  test: Expr;
  cons: Stmt;
  alt: Stmt | null;
}
export interface While {
  type: "While";
  line: number;
  test: Expr;
  body: Stmt;
}
export interface DoWhile {
  type: "DoWhile";
  line: number;
  test: Expr;
  body: Stmt;
}
export interface For {
  type: "For";
  line: number;
  init: Decl | Expr | null;
  test: Expr | null;
  update: Expr | null;
  body: Stmt;
}
export interface ForOf {
  type: "ForOf";
  line: number;
  kind: DeclKind;
  name: string;
  iter: Expr;
  body: Stmt;
}
export interface Break {
  type: "Break";
  line: number;
}
export interface Continue {
  type: "Continue";
  line: number;
}
export interface Return {
  type: "Return";
  line: number;
  arg: Expr | null;
}
export interface Throw {
  type: "Throw";
  line: number;
  arg: Expr;
}
export interface Try {
  type: "Try";
  line: number;
  body: Block;
  param: string | null;
  handler: Block | null;
  fin: Block | null;
}
export interface ExprStmt {
  type: "Expr";
  line: number;
  e: Expr;
}

export type Stmt =
  | Block
  | Empty
  | Decl
  | FnDecl
  | If
  | While
  | DoWhile
  | For
  | ForOf
  | Break
  | Continue
  | Return
  | Throw
  | Try
  | ExprStmt;

// ---- expressions -------------------------------------------------------------

export type LitValue = number | string | boolean | null | undefined;

export interface Lit {
  type: "Lit";
  line: number;
  v: LitValue;
}
export interface Tpl {
  type: "Tpl";
  line: number;
  /** Text and expression parts alternating, starting and ending with text. */
  parts: (string | Expr)[];
}
export interface Id {
  type: "Id";
  line: number;
  name: string;
}
export interface Arr {
  type: "Arr";
  line: number;
  items: Expr[];
}
export interface Obj {
  type: "Obj";
  line: number;
  props: { key: string; value: Expr }[];
}
export interface Fn {
  type: "Fn";
  line: number;
  name: string | null;
  params: Param[];
  body: Block;
}
export interface Member {
  type: "Member";
  line: number;
  o: Expr;
  key: Expr;
  opt: boolean;
}
export interface Call {
  type: "Call";
  line: number;
  f: Expr;
  args: Expr[];
}
export interface Unary {
  type: "Unary";
  line: number;
  op: "-" | "+" | "!" | "~" | "typeof";
  a: Expr;
}
export interface Update {
  type: "Update";
  line: number;
  op: "++" | "--";
  prefix: boolean;
  a: Id | Member;
}
export interface Bin {
  type: "Bin";
  line: number;
  op: string;
  a: Expr;
  b: Expr;
}
export interface Logic {
  type: "Logic";
  line: number;
  op: "&&" | "||" | "??";
  a: Expr;
  b: Expr;
}
export interface Cond {
  type: "Cond";
  line: number;
  test: Expr;
  cons: Expr;
  alt: Expr;
}
export interface Seq {
  type: "Seq";
  line: number;
  a: Expr;
  b: Expr;
}
export interface Assign {
  type: "Assign";
  line: number;
  op: string;
  target: Id | Member;
  value: Expr;
}

export type Expr = Lit | Tpl | Id | Arr | Obj | Fn | Member | Call | Unary | Update | Bin | Logic | Cond | Seq | Assign;

export type Node = Program | Stmt | Expr;
