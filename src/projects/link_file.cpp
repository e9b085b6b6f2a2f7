/*
 * Makes link files and reads them back. Writing derives the file's name from the original's last
 * component, builds the JSON text and flushes it to disk; reading checks the extension, then the
 * JSON, and turns every mismatch into "no link". The original is used only as text, so a link to a
 * path that does not exist is written just the same.
 */
#include "projects/link_file.h"

#include <system_error>

#include "base/file_io.h"
#include "base/file_name.h"
#include "base/json.h"
#include "base/text.h"
#include "projects/own_changes.h"

namespace qn::projects {

namespace fs = std::filesystem;

namespace {

constexpr unsigned kFileMode = 0666;

// The keys, their order and the indent are spelled out by hand to keep the layout fixed; only the
// two values pass through the JSON writer, which escapes quotes and backslashes in a path.
std::string link_text(std::string_view target) {
    const std::string quoted = base::json::write(base::json::Value(base::text::to_valid_utf8(target)));
    return "{\n  \"target\": " + quoted + ",\n  \"kind\": " + base::json::write(base::json::Value(kLinkKind)) + "\n}";
}

std::optional<std::string> string_member(const base::json::Value& object, const char* name) {
    auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

bool has_link_extension(const fs::path& path) {
    auto extension = base::file_name::extension_of(base::file_name::name_of(path.native()));
    return extension && *extension == kLinkExtension;
}

}  // namespace

// The extension is added, not swapped: "/a/x.pdf" gives "x.pdf.qnlink". "/b/x.pdf" gives the same
// name, so in one folder the later link takes the earlier one's place.
std::string link_file_name(const fs::path& original) {
    const std::string_view name = base::file_name::name_of(original.native());
    const std::string stem = name.empty() ? std::string("file") : base::text::to_valid_utf8(name);
    return stem + "." + std::string(kLinkExtension);
}

base::Result<fs::path> write_link_file(const fs::path& dir, const fs::path& original) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    const fs::path path = dir / link_file_name(original);
    note_own_change(path);
    // A link planted under the link file's name is not written through.
    auto file = base::file_read::create_no_follow(path, kFileMode);
    if (!file) return std::unexpected(base::os_error(file.error()));
    if (int failure = base::file_io::write_all(*file, link_text(original.native())); failure != 0) {
        return std::unexpected(base::os_error(failure));
    }
    if (int failure = base::file_io::sync(*file); failure != 0) return std::unexpected(base::os_error(failure));
    note_own_change(path);
    return path;
}

std::optional<LinkFile> read_link_file(const fs::path& path) {
    // Checked before any read, so resolve_link on an ordinary path never opens that file.
    if (!has_link_extension(path)) return std::nullopt;
    auto bytes = base::file_io::read_all(path);
    if (!bytes) return std::nullopt;
    auto value = base::json::parse(*bytes);
    if (!value || !value->is_object()) return std::nullopt;
    auto target = string_member(*value, "target");
    auto kind = string_member(*value, "kind");
    if (!target || !kind) return std::nullopt;
    return LinkFile{std::move(*target), std::move(*kind)};
}

// Follows one step only: a target that is itself a link file comes back unresolved.
std::string resolve_link(const std::string& path) {
    auto link = read_link_file(path);
    return link ? std::move(link->target) : path;
}

base::Result<std::string> projfs_link(const ProjfsLinkArgs& args) {
    auto path = write_link_file(args.dir, args.original);
    if (!path) return std::unexpected(path.error());
    return base::text::to_valid_utf8(path->native());
}

}  // namespace qn::projects
