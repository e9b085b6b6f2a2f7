// The mailing consent's address is checked before it is accepted: a letter
// to "abc@" never arrives, and the consent would be given for nothing.

const LOCAL = /^[^\s@"(),:;<>[\\\]]+$/u;
const LABEL = /^[\p{L}\p{N}](?:[\p{L}\p{N}-]*[\p{L}\p{N}])?$/u;
const TOP = /^(?:\p{L}{2,}|xn--[a-z0-9-]+)$/iu;

/** An address a letter can be sent to: a name, one "@", and a domain with a dot. */
export function emailLooksValid(address: string): boolean {
  const text = address.trim();
  if (text.length > 254) return false;
  const at = text.indexOf("@");
  if (at <= 0 || at !== text.lastIndexOf("@")) return false;
  const local = text.slice(0, at);
  const domain = text.slice(at + 1);
  if (local.length > 64 || !LOCAL.test(local) || local.startsWith(".") || local.endsWith(".") || local.includes("..")) return false;
  const labels = domain.split(".");
  if (labels.length < 2 || labels.some((l) => l.length > 63 || !LABEL.test(l))) return false;
  return TOP.test(labels[labels.length - 1]!);
}

/** Empty is fine (the address is optional); anything else must look like an address. */
export const emailOptionalOk = (address: string): boolean => address.trim() === "" || emailLooksValid(address);
