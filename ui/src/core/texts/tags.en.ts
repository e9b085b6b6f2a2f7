// Reference tags and element sets of generation prompts.
import type { tagsRu } from "./tags.ru";

export const tagsEn: Record<keyof typeof tagsRu, string> = {
  "tags.name_bad.space": "No spaces: a name is one word",
  "tags.name_bad.start": "A name starts with a letter",
  "tags.name_bad.chars": "Only letters (Latin and Cyrillic), digits and underscores",
  "tags.name_bad.long": "At most {v0} characters",
  "tags.name_bad.image": "Names like ImageN belong to picture numbers: @Image2 always means the second picture",
  "tags.name_bad.dup": "Another picture of this node already has this name",
  "el.name_bad.empty": "An element needs a name: it has no number, so a name is the only way to refer to it",
  "el.set_empty": "A set needs a name",
  "el.set_dup": "The project already has a set with this name",
  "el.this_model": "This model",
  "el.conflict":
    "Name conflict: {v0} is in two connected sets or matches a reference name. Rename one: which picture to take is never guessed",
  "el.over": "{v0} takes at most {v1} pictures: {v2} will not fit. Remove a tag or turn off a reference",
  "tags.warn.no_picture": "No picture for {v0}: {v1} connected. The tag will go without a picture",
  "tags.warn.unknown": "The model has no picture named {v0}: the tag will go as plain text",
  "tags.warn.lost": "@Image?: the picture this tag pointed at was disconnected. Put another picture's number or remove the tag",
  "tags.warn.off": "{v0}: the picture is turned off or not ready yet and will not go with the request",
  "tags.warn.element_off": "{v0}: the element will not go: over the model's limit or in frame mode (see the model node)",
  "tags.warn.frames": "In key-frame mode “{v0}” does not read @Image tags: pictures go as frames of the clip, not as references from the text",
  "tags.warn.no_pictures": "“{v0}” takes no pictures: tags will go as plain text",
  "tags.none_with_number": "No picture with this number: {v0} connected",
  "tags.none_wired": "No picture is connected to the model yet",
  "tags.field_tip": "Elements and references: @ or % at the start of a word",
  "tags.card.off": "Turned off or not ready yet — it will not go with the request",
  "tags.card.unknown": "This model has no picture by that name",
  "tags.card.no_number": "No picture with that number — {v0} connected",
  "tags.card.lost": "The picture this tag pointed at was disconnected",
  "tags.ref_tip": "{v0} — click to rename. A name of your own goes in the prompt instead of the number",
};
