// Renaming a file or folder in place.
#include <filesystem>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/text.h"
#include "projects/own_changes.h"
#include "projects/projfs.h"

namespace qn::projects {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kForbidden = "/\\:*?\"<>|";

bool is_acceptable_name(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    // A NUL would cut the name short at the system's door.
    return name.find_first_of(kForbidden) == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string_view without_trailing_separators(std::string_view path) {
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    return path;
}

// The text before the path's last component (separators and "." parts at
// the end do not count); none for "/" and "", which have no parent.
std::optional<std::string> parent_of(std::string_view path) {
    for (;;) {
        path = without_trailing_separators(path);
        if (path.empty() || path == "/") return std::nullopt;
        const std::size_t slash = path.rfind('/');
        const std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (last == "." && slash != std::string_view::npos) {
            path = path.substr(0, slash);
            continue;
        }
        if (last == ".") return std::nullopt;
        if (slash == std::string_view::npos) return std::string();
        if (slash == 0) return std::string("/");
        return std::string(without_trailing_separators(path.substr(0, slash)));
    }
}

std::string child_of(const std::string& parent, std::string_view name) {
    if (parent.empty()) return std::string(name);
    if (parent.ends_with('/')) return parent + std::string(name);
    return parent + "/" + std::string(name);
}

bool same_place(std::string_view a, std::string_view b) {
    return fs::path(without_trailing_separators(a)) == fs::path(without_trailing_separators(b));
}

// Both names reach one entry, as two letter cases of a name do on a
// case-folding volume: one item (the entries themselves, not what links
// reach), and the new name not listed beside the old one, which tells it
// from a second hard link.
bool same_entry(const std::string& path, const std::string& target, const std::string& parent, std::string_view name) {
    auto first = base::file_read::link_info(path);
    auto second = base::file_read::link_info(target);
    if (!first || !second || !first->same_file(*second)) return false;
    auto reader = base::file_io::DirReader::open(parent.empty() ? std::string(".") : parent);
    if (!reader) return false;
    while (auto entry = reader->next()) {
        if (entry->name == name) return false;
    }
    return reader->failure() == 0;
}

base::Result<void> rename_step(const std::string& from, const std::string& to) {
    if (int failure = base::file_io::rename_path(from, to); failure != 0) return std::unexpected(base::os_error(failure));
    return {};
}

}  // namespace

base::Result<std::string> projfs_rename(const ProjfsRenameArgs& args) {
    const std::string_view name = base::text::trim_unicode(args.name);
    if (!is_acceptable_name(name)) return base::fail(std::string(kBadNameText));
    auto parent = parent_of(args.path);
    if (!parent) return base::fail(std::string(kNoParentText));
    if (!base::file_read::path_info(args.path)) return base::fail(std::string(kNoFileText));
    const std::string target = child_of(*parent, name);
    if (same_place(args.path, target)) return base::text::to_valid_utf8(target);
    note_own_change(target);
    if (base::file_read::link_info(target)) {
        if (!same_entry(args.path, target, *parent, name)) return base::fail(std::string(kNameTakenText));
        const std::string step = child_of(*parent, fmt::format(".{}.qn-rename", name));
        if (auto first = rename_step(args.path, step); !first) return std::unexpected(first.error());
        if (auto second = rename_step(step, target); !second) return std::unexpected(second.error());
    } else if (auto renamed = rename_step(args.path, target); !renamed) {
        return std::unexpected(renamed.error());
    }
    note_own_change(target);
    return base::text::to_valid_utf8(target);
}

}  // namespace qn::projects
