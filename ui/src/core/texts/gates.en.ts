// Texts of opening project files: the root's status lines and the keep question.
export const gatesEn = {
  "gate.opening.tail": "» is opening…",
  "gate.pool_missing": "Some pictures of the project were not found in its folder — missing: {v0}",
  "gate.keep_q": "Keep «{v0}» in the project list?",
  "gate.keep_yes": "Keep",
  "gate.keep_no": "Just look",
} satisfies Record<string, string>;
