#pragma once
// Names in project folders: a user's text made safe as one part of a file
// name, and free names for new folders and files. They only look at the
// disk; nothing is created here.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qn::projects {

inline constexpr std::string_view kUntitledTaskName = "Задача";

// The double quote, * / : < > ? \ | and every control character below U+0020
// become "_"; Unicode white space is trimmed at both ends, then trailing dots
// are cut (a blank before them stays); "Задача" when nothing is left; a
// Windows device name gets "_" before its first dot ("con.txt" gives
// "con_.txt").
std::string clean_file_name(std::string_view text);

// The path as text, each ill-formed part replaced by U+FFFD.
std::string path_to_string(const std::filesystem::path& path);

// True when anything of that name can be looked up (a dangling link too).
bool name_taken(const std::filesystem::path& path);

// A path in `parent` for a new folder: the cleaned name, else the cleaned
// name with " (2)", " (3)" … behind it, the first not taken. The search has
// no upper bound: a folder holds finitely many names.
std::filesystem::path free_folder_name(const std::filesystem::path& parent, std::string_view name);

// The parts that numbered file names are made of: the stem ("file" when it
// is empty or not valid UTF-8) and the extension (none when it is empty or
// not valid UTF-8).
struct FileNameParts {
    std::string stem;
    std::optional<std::string> extension;
};
FileNameParts file_name_parts(std::string_view name);
// "{stem} ({n}).{extension}", or "{stem} ({n})" without an extension.
std::string numbered_file_name(const FileNameParts& parts, std::uint64_t n);

// `dir` joined with `name` when that is not taken, else with the first
// numbered name from 2 on that is not taken; no upper bound.
std::filesystem::path free_file_name(const std::filesystem::path& dir, std::string_view name);

// The two paths name the same place component by component: a root, then
// names compared exactly; repeated separators and "." parts do not count.
bool same_path(std::string_view a, std::string_view b);
// `inner` is `outer` or lies below it, by the same components.
bool lies_inside(std::string_view inner, std::string_view outer);

}  // namespace qn::projects
