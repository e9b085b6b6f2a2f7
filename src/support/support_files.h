#pragma once
// Files that the support service attaches to its messages: fetched by
// attachment id from a bounded local cache or from the service, with a size
// limit, waits on rate limiting and progress events; shown inline as a data
// URL or saved where the user chooses. Blocking: run on the blocking pool.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "base/json_fwd.h"

namespace qn::support {

inline constexpr std::string_view kSupportFileGone = "support:file_gone";
inline constexpr std::string_view kSupportFileBig = "support:file_big";
inline constexpr std::string_view kSupportFileNotImage = "support:file_not_image";
inline constexpr std::string_view kSupportFileProgressEvent = "support-file-progress";

inline constexpr std::string_view kSupportFilesFolder = "support_files";
inline constexpr std::uint64_t kSupportCacheLimit = 209'715'200;      // 200 MiB
inline constexpr std::uint64_t kSupportPreviewLimit = 20'971'520;     // 20 MiB
inline constexpr std::uint64_t kSupportSaveLimit = 1'073'741'824;     // 1 GiB
inline constexpr std::uint64_t kSupportProgressStep = 262'144;        // 256 KiB
inline constexpr int kSupportRateLimitRetries = 3;

// The local data folder of the program joined with "support_files" (not
// made here); "unknown path" when the data folder cannot be determined.
base::Result<std::filesystem::path> support_files_dir();
// The lower-case hex SHA-256 of the id's bytes, then ".bin".
std::string support_file_cache_name(std::string_view id);
// The cached bytes of `id`, their file's last-write time set to now; none
// when the file cannot be read.
std::optional<std::string> support_file_cache_get(const std::filesystem::path& folder, std::string_view id);
// Writes the bytes for `id` (atomically) unless they are over `limit`, then
// removes other cached files, least recently used first, until the folder's
// ".bin" files fit the limit; the file just written always stays. Every
// failure is dropped: the file is simply downloaded again next time.
void support_file_cache_put(const std::filesystem::path& folder, std::string_view id, std::string_view bytes,
                            std::uint64_t limit);

// The id as a JSON integer when all of it is a signed 64-bit decimal number
// (an optional sign, then digits), else as the string.
base::json::Value support_attachment_id_json(std::string_view id);
// The wait a Retry-After value asks for: its whole seconds (an optional "+"),
// at most 300, at least 1; 30 when it is missing or reads otherwise.
std::chrono::seconds support_retry_after(const std::optional<std::string>& header);

// One "support-file-progress" event {id, done, total}; false when it could not be sent.
bool emit_support_file_progress(std::string_view id, std::uint64_t done, std::uint64_t total);

// What a caller does with the fetched bytes (cached: they came from the
// cache); its error becomes the fetch's.
using SupportFileUse = std::function<base::Result<void>(std::string_view bytes, bool cached)>;

// The bytes of attachment `id` handed to `use`: from the cache when it has
// them (no key, no request, no event), else downloaded through the service
// call with the account key: up to three waits on a 429, "support:file_gone"
// for 404 or 410 (with its action-log entry), "support:file_big" past
// `limit` (announced or received), "net:timeout" after a silence inside the
// body, progress events when asked. A download is moved into the cache
// after `use`, never copied, when it fits the cache's limit. Answers whether
// the bytes came from the cache.
base::Result<bool> support_file_fetch(const std::string& id, std::uint64_t limit, bool progress,
                                      const SupportFileUse& use);

// One action-log entry (area "app", kind "net"): "id={id} bytes={n}" when
// the id is 1 to 40 ASCII letters, digits, ".", "_" or "-", else "bytes={n}".
void support_file_log(std::string_view name, std::string_view id, std::uint64_t bytes, bool ok);

// The type found in the bytes, kept only for JPEG, WebP, PNG and GIF.
std::optional<std::string_view> support_file_sniff_mime(std::string_view bytes);
// The flag is set and the declared type, trimmed and lower-cased, begins with "image/".
bool support_file_previewable(std::string_view mime, bool inline_safe);
// The default name of the save dialog: the part after the last "/" or "\",
// trimmed ("file" when blank), made safe, at most 100 characters with an
// extension of up to 12 bytes kept whole.
std::string support_file_save_name(std::string_view name);

struct SupportFilePreviewArgs {
    std::string id;
    std::string mime;
    bool inline_safe = false;
    static constexpr auto fields =
        std::tuple{base::field("id", &SupportFilePreviewArgs::id), base::field("mime", &SupportFilePreviewArgs::mime),
                   base::field("inlineSafe", &SupportFilePreviewArgs::inline_safe)};
};

struct SupportFilePreview {
    std::string data;  // "data:{type found in the bytes};base64,{bytes}"
    std::uint64_t bytes = 0;
    bool cached = false;
    static constexpr auto fields =
        std::tuple{base::field("data", &SupportFilePreview::data), base::field("bytes", &SupportFilePreview::bytes),
                   base::field("cached", &SupportFilePreview::cached)};
};

// "support:file_not_image" before any download when the file may not be
// shown inline, and after it when its bytes are no JPEG, WebP, PNG or GIF.
base::Result<SupportFilePreview> support_file_preview(const SupportFilePreviewArgs& args);

struct SupportFileSaveArgs {
    std::string id;
    std::string name;
    static constexpr auto fields =
        std::tuple{base::field("id", &SupportFileSaveArgs::id), base::field("name", &SupportFileSaveArgs::name)};
};

struct SavedSupportFile {
    std::string path;
    std::uint64_t bytes = 0;
    static constexpr auto fields =
        std::tuple{base::field("path", &SavedSupportFile::path), base::field("bytes", &SavedSupportFile::bytes)};
};

// The save once the user chose `path`: the fetch (1 GiB, with progress), the
// atomic write there, and the entry "support.file.save".
base::Result<SavedSupportFile> support_file_save_to(const std::string& id, const std::string& path);

}  // namespace qn::support
