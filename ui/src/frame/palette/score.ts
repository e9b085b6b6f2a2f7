// Fuzzy score of a query against a text, 0 to 100: exact, prefix, word
// prefix and substring first, then a subsequence or a near miss by edit
// distance so that small typos still find their command.

export function levenshtein(a: string, b: string): number {
  if (a === b) return 0;
  let prev = Array.from({ length: b.length + 1 }, (_, j) => j);
  for (let i = 1; i <= a.length; i++) {
    const row = [i];
    for (let j = 1; j <= b.length; j++) {
      const cost = a[i - 1] === b[j - 1] ? 0 : 1;
      row[j] = Math.min((prev[j] as number) + 1, (row[j - 1] as number) + 1, (prev[j - 1] as number) + cost);
    }
    prev = row;
  }
  return prev[b.length] as number;
}

function isSubsequence(q: string, t: string): boolean {
  let i = 0;
  for (const ch of t) if (ch === q[i] && ++i === q.length) return true;
  return q.length === 0;
}

export function scoreMatch(query: string, text: string): number {
  const q = query.trim().toLowerCase();
  const t = text.trim().toLowerCase();
  if (q === "") return 1;
  if (t === "") return 0;
  if (t === q) return 100;
  if (t.startsWith(q)) return 92;
  const words = t.split(/\s+/).filter((w) => w !== "");
  if (words.some((w) => w.startsWith(q))) return 85;
  if (t.includes(q)) return 75;
  const subsequence = isSubsequence(q, t) ? 45 : 0;
  const d = Math.min(...words.map((w) => levenshtein(w.slice(0, q.length + 3), q)));
  const allowance = Math.max(1, Math.floor(q.length / 3));
  const near = d <= allowance ? Math.max(0, 60 - 15 * d) : 0;
  return Math.max(subsequence, near);
}
