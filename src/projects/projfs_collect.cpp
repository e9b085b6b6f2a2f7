// Collecting files into one folder under free names.
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/ids.h"
#include "base/text.h"
#include "projects/link_file.h"
#include "projects/own_changes.h"
#include "projects/projfs.h"

namespace qn::projects {

namespace fs = std::filesystem;

namespace {

// The extension is held without its dot; when it is absent, the names built below get no dot
// either.
struct NameParts {
    std::string stem;
    std::optional<std::string> extension;
};

// Starts from the stem "file" and replaces each part on its own, so a name whose stem is not valid
// UTF-8 but whose extension is "txt" still gives "file.txt".
NameParts parts_of(const std::string& source) {
    NameParts parts{"file", std::nullopt};
    const std::string_view name = base::file_name::name_of(source);
    if (name.empty()) return parts;
    const std::string_view stem = base::file_name::stem_of(name);
    if (base::text::is_valid_utf8(stem)) parts.stem = std::string(stem);
    auto extension = base::file_name::extension_of(name);
    if (extension && !extension->empty() && base::text::is_valid_utf8(*extension)) parts.extension = std::string(*extension);
    return parts;
}

std::string base_name(const NameParts& parts) {
    return parts.extension ? parts.stem + "." + *parts.extension : parts.stem;
}

// The number goes between stem and extension: "a" and "txt" with 1 give "a (1).txt".
std::string numbered(const NameParts& parts, std::uint32_t n) {
    return parts.extension ? fmt::format("{} ({}).{}", parts.stem, n, *parts.extension)
                           : fmt::format("{} ({})", parts.stem, n);
}

// Puts the source path ahead of the system's text, since one call handles many files and the
// reader must learn which one failed.
base::Error copy_failure(const std::string& source, int err) {
    return base::Error(fmt::format("{}: {}", base::text::to_valid_utf8(source), base::os_error(err).message));
}

// Copies `source` once under a temporary name in `dest`, then gives the copy
// the counter's name for `parts` by a rename that never replaces: a name
// already there (a file of before, or a copy of this call) lets the counter
// rise. The name of the copy, or the failure's text; no temporary stays.
base::Result<std::string> copy_under_free_name(const std::string& source, const fs::path& dest, const NameParts& parts,
                                               std::uint32_t& count) {
    // The temporary lies in `dest` itself, so the later rename stays within one folder; the random
    // part keeps calls running side by side apart.
    const fs::path temporary = dest / (".qn-collect-" + base::ids::random_token_hex(8));
    note_own_change(temporary);
    if (auto copied = base::file_io::copy_file(source, temporary); !copied) {
        // A copy that broke off may have left part of the file behind.
        base::file_io::remove_file(temporary);
        return std::unexpected(copy_failure(source, copied.error()));
    }
    const std::string first = base_name(parts);
    for (;;) {
        // Count 0 stands for the plain name, so the tries run "a.txt", "a (1).txt", "a (2).txt".
        std::string name = count == 0 ? first : numbered(parts, count);
        // Raised before the outcome is known. The counter belongs to the caller, so a later file
        // with the same name starts after the names already tried.
        ++count;
        note_own_change(dest / name);
        const int failure = base::file_io::rename_no_replace(temporary, dest / name);
        if (failure == 0) return name;
        // Only a taken name leads to another try; other errors end the loop, which has no limit of
        // its own.
        if (failure != EEXIST) {
            base::file_io::remove_file(temporary);
            return std::unexpected(copy_failure(source, failure));
        }
    }
}

}  // namespace

// A source that cannot be reached is listed as missing and the work goes on, but a failed copy
// ends the whole call with an error. Copies finished before that stay in the folder.
base::Result<ProjfsCollectResult> projfs_collect(const ProjfsCollectArgs& args) {
    const fs::path dest(args.dest);
    std::error_code ec;
    fs::create_directories(dest, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    ProjfsCollectResult result;
    result.dir = base::text::to_valid_utf8(args.dest);
    // One counter for each lower-cased plain name, so names differing only in case share it. With
    // an empty `dest`, "/x/A.txt" and "/y/a.txt" become "A.txt" and "a (1).txt".
    std::unordered_map<std::string, std::uint32_t> taken;
    for (const auto& entry : args.files) {
        const std::string source = resolve_link(entry);
        if (!base::file_read::path_info(source)) {
            // The entry is reported as it was sent, not as the link target it resolved to, so the
            // caller can find it in its own list.
            result.missing.push_back(entry);
            continue;
        }
        const NameParts parts = parts_of(source);
        // Indexing creates a missing counter at 0, and the callee advances it in place through the
        // reference.
        auto name = copy_under_free_name(source, dest, parts, taken[base::text::lowercase_full(base_name(parts))]);
        if (!name) return std::unexpected(name.error());
        note_own_change(dest / *name);
        result.copied.push_back(std::move(*name));
    }
    return result;
}

}  // namespace qn::projects
