// A short fingerprint of a returned picture, so that a service answering
// with the same picture again can be told apart from a new one.

/** Length and a 32-bit hash of the address's payload (after the first comma); "" for an empty one. */
export function resultSignature(url: string): string {
  const comma = url.indexOf(",");
  const s = comma >= 0 ? url.slice(comma + 1) : url;
  if (s === "") return "";
  let h = 5381;
  for (let i = 0; i < s.length; i++) h = (Math.imul(h, 33) ^ s.charCodeAt(i)) >>> 0;
  return `${s.length.toString(36)}-${h.toString(36)}`;
}

/** Whether the signature is already among the kept results. */
export const isRepeat = (sig: string, kept: readonly { sig?: unknown }[]): boolean => sig !== "" && kept.some((r) => r.sig === sig);
