// The 32-bit name of an engine texture or mirror node, made from a text key.
// The decoder pool, the planner and the bridge all address textures by it, so
// the same key must give the same number everywhere.
export function handleHash(text: string): number {
  if (text.length === 0) return 0;
  let a = 3735928559 | 0;
  let b = 1103547991 | 0;
  for (let i = 0; i < text.length; i++) {
    const c = text.charCodeAt(i);
    a = Math.imul(a ^ c, 2654435761);
    b = Math.imul(b ^ c, 1597334677);
  }
  const h = (Math.imul(a ^ (a >>> 16), 2246822507) ^ Math.imul(b ^ (b >>> 13), 3266489909)) >>> 0;
  return h === 0 ? 1 : h;
}
