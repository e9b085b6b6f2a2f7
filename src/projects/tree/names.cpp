/*
 * Cleans names for project folders, finds free ones and compares paths as text. The free-name
 * searches build a candidate, ask the disk whether it is taken, and count up from 2 until one is
 * not. Nothing is reserved by this, so another operation may take the name before the caller uses
 * it; creation must therefore refuse to replace. The path comparisons split both texts into
 * components and never ask the disk.
 */
#include "projects/tree/names.h"

#include <vector>

#include <fmt/format.h>

#include "base/file_name.h"
#include "base/file_read.h"
#include "base/text.h"

namespace qn::projects {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReplaced = "\"*/:<>?\\|";

// The cast matters where char is signed: bytes of UTF-8 letters would be negative there, fall
// below 0x20 and be replaced.
bool replaced_in_names(char c) {
    return static_cast<unsigned char>(c) < 0x20 || kReplaced.find(c) != std::string_view::npos;
}

// Components of a path text: "/" first for an absolute path, then the names.
std::vector<std::string_view> components(std::string_view path) {
    // The parts are views into `path` and live no longer than its text. "/a//b/./c/" gives "/",
    // "a", "b", "c"; a ".." is kept like a name.
    std::vector<std::string_view> parts;
    if (path.starts_with('/')) parts.push_back("/");
    std::size_t at = 0;
    // The last part sets `end` to the size and so `at` one past it, which ends the loop. With an
    // empty path the single pass adds nothing.
    while (at <= path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(at, end - at);
        if (!part.empty() && part != ".") parts.push_back(part);
        at = end + 1;
    }
    return parts;
}

}  // namespace

// Replacement comes before trimming, so a leading tab is not trimmed as white space but stays as
// "_".
std::string clean_file_name(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (replaced_in_names(c)) c = '_';
    }
    std::string_view kept = base::text::trim_unicode(out);
    while (kept.ends_with('.')) kept.remove_suffix(1);
    if (kept.empty()) return std::string(kUntitledTaskName);
    // Comes last because cutting can expose a device name: "con." is "con" only once its dot is
    // gone.
    return base::file_name::mend_device_name(std::string(kept));
}

std::string path_to_string(const fs::path& path) { return base::text::to_valid_utf8(path.native()); }

bool name_taken(const fs::path& path) { return base::file_read::link_info(path).has_value(); }

fs::path free_folder_name(const fs::path& parent, std::string_view name) {
    const std::string clean = clean_file_name(name);
    fs::path candidate = parent / clean;
    // The number follows the whole name, as a folder has no extension: "v1.2" leads to "v1.2 (2)".
    for (std::uint64_t n = 2; name_taken(candidate); ++n) candidate = parent / fmt::format("{} ({})", clean, n);
    return candidate;
}

FileNameParts file_name_parts(std::string_view name) {
    FileNameParts parts{"file", std::nullopt};
    const std::string_view stem = base::file_name::stem_of(name);
    if (!stem.empty() && base::text::is_valid_utf8(stem)) parts.stem = std::string(stem);
    auto extension = base::file_name::extension_of(name);
    if (extension && !extension->empty() && base::text::is_valid_utf8(*extension)) {
        parts.extension = std::string(*extension);
    }
    return parts;
}

std::string numbered_file_name(const FileNameParts& parts, std::uint64_t n) {
    return parts.extension ? fmt::format("{} ({}).{}", parts.stem, n, *parts.extension)
                           : fmt::format("{} ({})", parts.stem, n);
}

// The name is joined as given, without cleaning. If "a.txt" and "a (2).txt" are taken, the answer
// is "a (3).txt".
fs::path free_file_name(const fs::path& dir, std::string_view name) {
    fs::path candidate = dir / name;
    if (!name_taken(candidate)) return candidate;
    const FileNameParts parts = file_name_parts(name);
    for (std::uint64_t n = 2;; ++n) {
        candidate = dir / numbered_file_name(parts, n);
        if (!name_taken(candidate)) return candidate;
    }
}

// Purely textual: links are not followed and ".." is not resolved.
bool same_path(std::string_view a, std::string_view b) { return components(a) == components(b); }

bool lies_inside(std::string_view inner, std::string_view outer) {
    const auto in = components(inner);
    const auto out = components(outer);
    // The size test must come first, since std::equal reads as many parts of `in` as `out` has.
    // Whole parts are compared, so "/a/bc" does not lie inside "/a/b".
    return in.size() >= out.size() && std::equal(out.begin(), out.end(), in.begin());
}

}  // namespace qn::projects
