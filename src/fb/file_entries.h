#pragma once
// A local file as it enters the journal to be sent: still a regular file,
// its size, its SHA-256, a name safe on Windows and its MIME type.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/store/records.h"

namespace qn::fb {

// One file the interface hands in with a version or an answer.
struct SendFile {
    std::string path;
    std::string role;
    std::string mime;  // empty or blank: taken from the name
    std::optional<std::string> group_id;
    std::optional<std::string> item_id;

    // The page's form: `path` and `role` required; `mime` a text when given
    // (null refused); `group_id` and `item_id` a text or null.
    static base::Result<SendFile> from_json(const base::json::Value& value);
    static base::Result<SendFile> read(const base::json::Value& value, std::string where);
};

// What a file that went away or stopped being a regular file answers.
inline constexpr std::string_view kLocalChanged = "local:changed";
// Longer group ids (counted in scalars) are dropped, not refused.
inline constexpr std::size_t kMaxGroupIdChars = 64;

// The MIME type of a file name by its extension (the text after the last
// full stop, or the whole name without one; ASCII letters lowered).
// "application/octet-stream" for anything the table does not know.
std::string_view mime_for_ext(std::string_view name);

// The entry with an empty upload target. Reads the whole file for the hash
// on the calling thread, so it runs off the main thread and outside the
// store lock. Every failure is "local:changed" with no message: the file the
// user chose is not what it was.
FbResult<UpSrc> file_entry_for(const SendFile& file);
// Every file in order; the first failure ends it with that file's error.
FbResult<std::vector<UpSrc>> file_entries_for(const std::vector<SendFile>& files);

}  // namespace qn::fb
