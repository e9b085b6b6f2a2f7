// The 3D toolbar's view choices: the setting each one keeps, its values, and
// the dictionary keys of its name and of each value.
import type { TextKey } from "../../core/texts";

export type ChoiceName = "fill" | "wire" | "bg" | "nav";

export const VIEW_CHOICES: readonly { name: ChoiceName; options: readonly string[] }[] = [
  { name: "fill", options: ["solid", "textured"] },
  { name: "wire", options: ["off", "over", "only"] },
  { name: "bg", options: ["dark", "mid", "light"] },
  { name: "nav", options: ["blender", "maya", "c4d", "houdini"] },
];

export const choiceTitleKey = (name: ChoiceName): TextKey => `d3.choice.${name}` as TextKey;
export const choiceLabelKey = (name: ChoiceName, option: string): TextKey => `d3.${name}.${option}` as TextKey;
