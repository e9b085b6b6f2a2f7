/*
 * Copies one file or folder of the storage into a chosen backup folder, keeping its place relative
 * to the storage root. The command first refuses an empty destination or a NUL, then reads the
 * recorded root and turns the source path into a relative one by comparing path components. That
 * relative path is joined to the destination, its parent folders are made, and a folder is copied
 * recursively while a file is copied directly. Refused arguments come back as errors, but a copy
 * that fails on disk gives an empty optional.
 */
#include "storage/backup_mirror.h"

#include <system_error>
#include <vector>

#include "base/path_arg.h"
#include "base/text.h"
#include "storage/storage.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

// The root ("/"), names and ".." steps of a path; "." steps and the empty
// piece of a trailing separator say nothing and are dropped.
std::vector<std::string> components_of(std::string_view text) {
    std::vector<std::string> out;
    for (const fs::path& piece : fs::path(text)) {
        const std::string& s = piece.native();
        if (s.empty() || s == ".") continue;
        out.push_back(s);
    }
    return out;
}

bool same_component(const std::string& a, const std::string& b) {
    // Equal lengths allow a cheap ASCII comparison first; only when that fails are both names
    // lowered by the fuller rule, where the lengths may differ.
    if (a.size() == b.size() && base::text::lowercase_ascii(a) == base::text::lowercase_ascii(b)) return true;
    return base::text::lowercase(a) == base::text::lowercase(b);
}

bool is_root_component(const std::string& s) { return s == "/"; }

// Copies a folder tree; files of the same names are replaced, files only in
// the target stay. The first failure stops the copy.
std::error_code copy_tree(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    fs::create_directories(target, ec);
    if (ec) return ec;
    fs::directory_iterator it(source, ec);
    if (ec) return ec;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) return ec;
        const fs::path to = target / it->path().filename();
        // A link to a folder is not descended into, so links that form a loop cannot make the
        // recursion endless.
        const bool folder = it->is_directory(ec) && !it->is_symlink(ec);
        if (ec) return ec;
        if (folder) {
            if (auto failed = copy_tree(it->path(), to)) return failed;
        } else if (fs::copy_file(it->path(), to, fs::copy_options::overwrite_existing, ec); ec) {
            return ec;
        }
    }
    // A failed increment turns the iterator into the end one, so the loop stops without reaching
    // its own check and the error leaves here.
    return ec;
}

}  // namespace

base::Result<fs::path> backup_relative_path(std::string_view root, std::string_view src) {
    const std::vector<std::string> root_parts = components_of(root);
    const std::vector<std::string> src_parts = components_of(src);
    bool has_name = false;
    for (const std::string& part : src_parts) {
        if (part == "..") return base::fail(std::string(kNothingToMirrorText));
        has_name = has_name || !is_root_component(part);
    }
    std::size_t matched = 0;
    while (matched < root_parts.size() && matched < src_parts.size() &&
           same_component(root_parts[matched], src_parts[matched])) {
        ++matched;
    }
    fs::path relative;
    // With root "/data/Store" and source "/data/store/a/b.txt" three components match and
    // "a/b.txt" remains. A source equal to the root has nothing left over and takes the branch for
    // outside paths.
    if (matched == root_parts.size() && src_parts.size() > root_parts.size()) {
        for (std::size_t i = matched; i < src_parts.size(); ++i) relative /= src_parts[i];
        return relative;
    }
    if (!has_name) return base::fail(std::string(kNothingToMirrorText));
    relative = fs::path(std::string(kOutsideStorageFolder));
    for (const std::string& part : src_parts) {
        // Appending "/" would replace everything gathered so far, so it is skipped: "/tmp/x.txt"
        // becomes "Вне хранилища/tmp/x.txt".
        if (!is_root_component(part)) relative /= part;
    }
    return relative;
}

base::Result<std::optional<std::string>> backup_mirror(const StorageEnv& env, const BackupMirrorArgs& args) {
    if (base::text::trim_unicode(args.dest_root).empty()) return base::fail(std::string(kNoBackupFolderText));
    for (std::string_view path : {std::string_view(args.dest_root), std::string_view(args.src)}) {
        if (auto clean = base::refuse_nul(path); !clean) return std::unexpected(clean.error());
    }
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    auto relative = backup_relative_path(*root, args.src);
    if (!relative) return std::unexpected(relative.error());
    const fs::path destination = fs::path(args.dest_root) / *relative;
    const fs::path parent = destination.has_parent_path() ? destination.parent_path() : fs::path(args.dest_root);
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return std::optional<std::string>{};
    const fs::path source(args.src);
    // A missing source is simply not a directory here; copy_file then sets the error that yields
    // the empty result.
    if (fs::is_directory(source, ec)) {
        if (copy_tree(source, destination)) return std::optional<std::string>{};
    } else if (fs::copy_file(source, destination, fs::copy_options::overwrite_existing, ec); ec) {
        return std::optional<std::string>{};
    }
    return std::optional<std::string>(base::text::to_valid_utf8(destination.native()));
}

base::Result<std::optional<std::string>> backup_mirror(const BackupMirrorArgs& args) {
    return backup_mirror(storage_env(), args);
}

}  // namespace qn::storage
