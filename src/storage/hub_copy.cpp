/*
 * Makes a single copy of the main document for each tag. The tag is reduced to characters fit for
 * a file name, the document is copied to a ".part" file, and only a copy of the expected length is
 * renamed to its final name. An existing final file therefore means the work is done, and later
 * calls with that tag answer false. Everything that can refuse the call without writing runs
 * before the folder is made.
 */
#include "storage/hub_copy.h"


#include <cerrno>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/fd.h"
#include "base/file_io.h"
#include "base/path_arg.h"
#include "storage/storage.h"
#include "storage/sync.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

bool is_ascii_alnum_or_dash(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Present and not a folder, following links.
bool is_file_like(const fs::path& path) {
    auto info = base::file_read::path_info(path);
    return info && info->kind != base::file_read::FileKind::directory;
}

// Copies `from` over `to` (created or truncated) with the source's permission
// bits; the number of bytes copied, or the errno of the first failure.
std::expected<std::uint64_t, int> copy_counting(const fs::path& from, const fs::path& to) {
    auto in = base::file_read::open_read(from);
    if (!in) return std::unexpected(in.error());
    auto source = base::file_read::info(*in);
    // If the source's details cannot be read, the copy still goes ahead with ordinary 0644
    // permissions.
    const unsigned mode = source ? source->mode : 0644;
    auto out = base::file_read::create_no_follow(to, mode);
    if (!out) return std::unexpected(out.error());
    std::uint64_t copied = 0;
    std::vector<std::uint8_t> buffer(64 * 1024);
    for (;;) {
        auto n = base::file_read::read_some(*in, buffer);
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        const std::string_view piece(reinterpret_cast<const char*>(buffer.data()), *n);
        if (int err = base::file_io::write_all(*out, piece); err != 0) return std::unexpected(err);
        copied += *n;
    }
    // Synced before the caller renames the file, so the final name should not outlive a crash
    // without its data.
    if (int err = base::file_io::sync(*out); err != 0) return std::unexpected(err);
    return copied;
}

}  // namespace

// "v2/../a b" becomes "v2ab": no dot or slash survives, so the tag cannot lead out of the backup
// folder. Tags that clean to the same text, such as "a.b" and "ab", share one copy.
std::string clean_backup_tag(std::string_view tag) {
    std::string out;
    for (char c : tag) {
        if (is_ascii_alnum_or_dash(c)) out.push_back(c);
    }
    return out;
}

base::Result<bool> hub_backup_once(const StorageEnv& env, const HubBackupOnceArgs& args) {
    // Cleaning would drop a NUL too, but a tag holding one was never meant as the cleaned one.
    if (auto clean = base::refuse_nul(args.tag); !clean) return std::unexpected(clean.error());
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    const std::string tag = clean_backup_tag(args.tag);
    // A tag with no usable character is an error, as all such tags would otherwise meet in
    // "kestrix-.json".
    if (tag.empty()) return base::fail("пустая метка копии");
    const fs::path source = fs::path(*root) / kMainDocumentName;
    if (!is_file_like(source)) return false;
    const fs::path folder = fs::path(*root) / ".qn" / "backup";
    const fs::path target = folder / fmt::format("kestrix-{}.json", tag);
    if (is_file_like(target)) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return base::fail("папка копий не заводится: " + base::os_error(ec.value()).message);
    auto source_info = base::file_read::path_info(source);
    if (!source_info) return std::unexpected(base::os_error(source_info.error()));
    // Taken before copying, to be compared with the number of bytes that were really copied.
    const auto size = source_info->size;
    // The ending also keeps an unfinished copy out of the ".json" names that clean_split_parts
    // reads for references.
    const fs::path part = folder / fmt::format("kestrix-{}.json.part", tag);
    auto copied = copy_counting(source, part);
    if (!copied) return base::fail("копия хаба не сделалась: " + base::os_error(copied.error()).message);
    // Differs when the document grew or shrank during the copy. The part goes, and the tag stays
    // free for another try.
    if (*copied != size) {
        base::file_io::remove_file(part);
        return base::fail(fmt::format("копия хаба неполная: {} из {} байт", *copied, size));
    }
    if (int err = base::file_io::rename_path(part, target); err != 0) {
        return base::fail("копия хаба не встала на место: " + base::os_error(err).message);
    }
    // Makes the rename itself durable; by now the copy is in place, so the answer is true.
    base::file_io::sync_folder(folder);
    return true;
}

base::Result<bool> hub_backup_once(const HubBackupOnceArgs& args) { return hub_backup_once(storage_env(), args); }

}  // namespace qn::storage
