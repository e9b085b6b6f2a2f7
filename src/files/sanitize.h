#pragma once
// The native side's one name cleaner: any text a user or the interface gives
// (an object title, a display name, a project or export name) becomes a name
// usable as one path component on every system the program's folders may
// travel to, Windows included. Pure: no disk, no state, never fails.
#include <string>
#include <string_view>

namespace qn::files {

inline constexpr std::string_view kUntitledName = "Без названия";

// Drops U+0000–U+001F and U+007F–U+009F; turns each of " * / : < > ? \ |
// into "_"; trims trailing dots and spaces, then Unicode white space at both
// ends; "Без названия" when nothing is left; a reserved device name (CON,
// PRN, AUX, NUL, COM1–COM9, LPT1–LPT9 in any letter case) is judged and
// mended by the part before the first dot ("con.txt" gives "con_.txt");
// returns the text in NFC. No length limit.
std::string sanitize_file_name(std::string_view name);

// True when the cleaner keeps nothing of `name`, so that it answers
// kUntitledName for it: "", " ..", "\x01" (but not "Без названия" itself).
bool sanitizes_to_nothing(std::string_view name);

}  // namespace qn::files
