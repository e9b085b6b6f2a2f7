// Texts of media in the interface: references, locating moved files, import and the files tab.
export const mediaEn = {
  "err.file_meta": "the file's details are incomplete",
  "err.no_object_folder": "the object's folder was not found",
  "locate.pick_title": "Where is “{v0}” now?",
  "locate.not_same": "{v0} Is this the right file?",
  "locate.size_differs": "The size differs from the former file.",
  "locate.name_differs": "Another name: “{v0}” instead of “{v1}”.",
  "locate.undo_n": "locate files ({v0})",
  "locate.undo_one": "locate “{v0}”",
  "locate.found_n": "The file is back. Found {v0} more of {v1} missing.",
  "locate.done_one": "“{v0}” found.",
  "locate.all_files": "All files",
} satisfies Record<string, string>;
