// A random praise line in the interface language. The lists are fetched with
// the first praise: the start script need not carry them.
import { currentLanguage } from "../../core/texts";
import { loadOnce } from "../../core/loadOnce";

const praiseLines = loadOnce(() => import("./praiseLines"));

/** A line, or "" when the lists could not be fetched (the reward still shows). */
export async function pickPraise(random: () => number = Math.random): Promise<string> {
  const lines = await praiseLines().catch(() => null);
  if (!lines) return "";
  const list = currentLanguage() === "en" ? lines.PRAISE_EN : lines.PRAISE_RU;
  return list[Math.floor(random() * list.length)] ?? "";
}
