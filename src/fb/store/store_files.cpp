/*
 * Creates the store's folders and reads and writes its files as whole texts. A read takes the
 * bytes together with the file's identity, size and time and passes the text to the caller's
 * parser. Text the parser refuses gets its file renamed aside, but only if the path still leads to
 * the file that was read; otherwise it is read again. The root folder is process-wide state with a
 * mutex of its own, separate from the store lock.
 */
#include "fb/store/store_files.h"

#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "fb/store/store_lock.h"
#include "net/netlog.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace file_read = base::file_read;

namespace {

// A momentary fault (a busy network share, a file being replaced) gets a
// second and third look; the waits stay far below a user's notice.
constexpr std::chrono::milliseconds kReadRetries[] = {std::chrono::milliseconds(20), std::chrono::milliseconds(80)};

// Guards g_root alone, which stays empty until set_review_store_root is called.
std::mutex g_root_mutex;
std::optional<fs::path> g_root;

// The info is taken from the open file and not from the path, so it describes the bytes read even
// if the path is replaced meanwhile.
struct ReadBytes {
    std::string text;
    file_read::FileInfo info;
};

// The whole file and what it was when read; the errno of the open or a read.
std::expected<ReadBytes, int> read_with_info(const fs::path& path) {
    auto fd = file_read::open_read(path);
    if (!fd) return std::unexpected(fd.error());
    auto info = file_read::info(*fd);
    if (!info) return std::unexpected(info.error());
    ReadBytes out;
    out.info = *info;
    out.text.resize(static_cast<std::size_t>(info->size));
    std::size_t filled = 0;
    while (true) {
        // The buffer must have room before each read: reading into an empty span would return 0
        // and look like the end of the file. A file of 100 bytes fills the buffer, which grows to
        // 4196; the next read returns 0 and the text is cut back to 100.
        if (filled == out.text.size()) out.text.resize(out.text.size() + 4096);
        auto got = file_read::read_some(
            *fd, std::span(reinterpret_cast<std::uint8_t*>(out.text.data()) + filled, out.text.size() - filled));
        if (!got) return std::unexpected(got.error());
        if (*got == 0) break;
        filled += *got;
    }
    out.text.resize(filled);
    return out;
}

// A file that has vanished or cannot be examined counts as changed, just like one with another
// identity, size or time.
bool same_as_read(const fs::path& path, const file_read::FileInfo& read) {
    auto now = file_read::path_info(path);
    return now && now->same_file(read) && now->size == read.size && now->mtime_ns == read.mtime_ns;
}

// False when the file is no longer the one that was read: a writer replaced
// it meanwhile, and the caller reads again.
bool set_aside(const fs::path& path, const file_read::FileInfo& read) {
    {
        // Takes the lock only where the caller does not hold it already. Comparison and rename
        // share one hold, so no writer that respects the lock can put a good file in between and
        // have it renamed away. The block ends before the logging, which needs no lock.
        std::optional<StoreGuard> guard;
        if (!review_store_locked_here()) guard.emplace();
        if (!same_as_read(path, read)) return false;
        fs::path aside = path;
        aside += ".bad-" + std::to_string(store_now_secs());
        (void)base::file_io::rename_path(path, aside);  // a failed rename leaves it for the next save
    }
    net::netlog_push(std::string(kStoreBadLine));
    support::actionlog_append("review", "warn", "fb.store.bad", std::nullopt, false);
    return true;
}

}  // namespace

fs::path review_store_dir(const fs::path& user_data, std::string_view identifier) {
    return user_data / std::string(identifier) / std::string(kStoreFolderName);
}

base::Result<void> create_review_store(const fs::path& folder) {
    std::error_code ec;
    if (folder.has_parent_path()) {
        fs::create_directories(folder.parent_path(), ec);
        if (ec) return std::unexpected(base::os_error(ec.value()));
    }
    // The store folder comes first because the other two lie inside it. Existing folders are kept,
    // so a repeated call does no harm. symlink_status does not follow links, so a link to a folder
    // does not count as one.
    for (const fs::path& level : {folder, folder / std::string(kStoreTmpName), folder / std::string(kStoreFilesName)}) {
        if (fs::is_directory(fs::symlink_status(level, ec))) continue;
        if (const int err = base::file_io::make_private_folder(level); err != 0) {
            return std::unexpected(base::os_error(err));
        }
    }
    return {};
}

void set_review_store_root(fs::path folder) {
    std::lock_guard lock(g_root_mutex);
    g_root = std::move(folder);
}

// Returns a copy, so the caller can use the path after the mutex is released.
std::optional<fs::path> review_store_root() {
    std::lock_guard lock(g_root_mutex);
    return g_root;
}

base::Result<StoreRead> read_store_file(const fs::path& folder, std::string_view name,
                                        const std::function<base::Result<void>(std::string_view text)>& parse) {
    const fs::path path = folder / std::string(name);
    // One count covers both read faults and replaced files. With two retries, a file is read at
    // most three times before the call fails.
    std::size_t faults = 0;
    while (true) {
        auto read = read_with_info(path);
        // A missing file is a normal result and is reported at once, without using up a retry.
        if (!read && storage::is_missing_error(read.error())) return StoreRead::missing;
        if (!read) {
            if (faults == std::size(kReadRetries)) return base::fail(std::string(kDiskIo));
            std::this_thread::sleep_for(kReadRetries[faults++]);
            continue;
        }
        // parse can run more than once, each time on newly read text, so it must not build on what
        // an earlier, refused text left behind.
        if (parse(read->text)) return StoreRead::parsed;
        if (set_aside(path, read->info)) return StoreRead::set_aside;
        // Replaced since: the new file is read as any other.
        if (faults == std::size(kReadRetries)) return base::fail(std::string(kDiskIo));
        ++faults;
    }
}

base::Result<void> write_store_file(const fs::path& folder, std::string_view name, std::string_view text) {
    return storage::atomic_write_private(folder / std::string(name), text);
}

std::int64_t store_now_secs() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    // A clock set before 1970 gives 0 and not a negative time.
    return secs < 0 ? 0 : static_cast<std::int64_t>(secs);
}

}  // namespace qn::fb
