// A random praise line in the interface language.
import { currentLanguage } from "../../core/texts";
import { PRAISE_EN, PRAISE_RU } from "./praiseLines";

export function pickPraise(random: () => number = Math.random): string {
  const list = currentLanguage() === "en" ? PRAISE_EN : PRAISE_RU;
  return list[Math.floor(random() * list.length)] ?? "";
}
