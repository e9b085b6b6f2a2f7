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
};
