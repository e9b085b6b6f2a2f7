#pragma once
// The review store folder and the one way its files are read and written.
//
// Every operation takes the folder as an argument; only the start-up finds
// it (review_store_dir) and keeps it for the others (review_store_root).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::fb {

inline constexpr std::string_view kStoreFolderName = "feedback";
inline constexpr std::string_view kStoreTmpName = "tmp";
inline constexpr std::string_view kStoreFilesName = "files";
inline constexpr std::string_view kJournalFileName = "journal.json";

// The error of a change that could not read or write its file.
inline constexpr std::string_view kDiskIo = "disk:io";

// The line the network journal gets for a file set aside.
inline constexpr std::string_view kStoreBadLine = "фидбэк: файл движка не читается — отложен в сторону, начат чистый";

// <user data folder>/<identifier>/feedback.
std::filesystem::path review_store_dir(const std::filesystem::path& user_data, std::string_view identifier);

// Makes the store folder with tmp and files inside, each only for this user
// (mode 0700); existing ones are left as they are. The system's text on failure.
base::Result<void> create_review_store(const std::filesystem::path& folder);

// The store folder of this process, once the start-up has found it.
void set_review_store_root(std::filesystem::path folder);
std::optional<std::filesystem::path> review_store_root();

// How a store file was met.
enum class StoreRead {
    parsed,    // the parse took it
    missing,   // not there: the empty record
    set_aside, // unparsable: renamed to "<name>.bad-<seconds>", the empty record
};

// Reads `folder`/`name` and hands its text to `parse`. A file that is not
// there is `missing`. A file `parse` refuses is set aside (under the store
// lock, and only while it is still the file that was read), noted in the
// network journal and as "fb.store.bad", and reads as `set_aside`. Any other
// read error is tried again briefly, then fails with "disk:io": the file is
// left alone and the caller must not save over it.
base::Result<StoreRead> read_store_file(const std::filesystem::path& folder, std::string_view name,
                                        const std::function<base::Result<void>(std::string_view text)>& parse);

// Writes the file whole (its record in the store's indented layout) through
// the atomic write: mode 0600, missing folders 0700. The write's error text
// on failure; the file on disk then keeps its whole previous content.
base::Result<void> write_store_file(const std::filesystem::path& folder, std::string_view name,
                                    std::string_view text);

// Whole seconds since 1970, 0 before it.
std::int64_t store_now_secs();

}  // namespace qn::fb
