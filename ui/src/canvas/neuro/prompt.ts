// The instruction an AI edit sends: tags become the pictures' places among
// those sent (the edited one first), and a closing sentence tells the model
// which picture is edited and what the others are.
import { tagsForSending, withMaskInstruction } from "../../assistant";

export function editPrompt(instruction: string, refNames: readonly string[], fill: boolean): string {
  const names = [null, ...refNames];
  const sent = names.map((_, i) => i + 1);
  const body = tagsForSending(instruction, { style: "phrase", sent, names });
  const text = fill ? withMaskInstruction(body) : body;
  if (!refNames.length) return text;
  const others = refNames.map((name, i) => `reference image ${i + 2} is "${name}"`).join("; ");
  return `${text}\n\nreference image 1 is the image to edit; ${others}. Use the additional reference images only as visual guidance for what the prompt asks.`;
}
