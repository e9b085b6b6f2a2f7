#pragma once
// What the draft commands do, given the store folder: the command table's
// rows read the arguments and hand them here.
#include <cstdint>
#include <filesystem>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"

namespace qn::fb {

// fb_drafts: thread id text → text, in key order. Read without the lock.
FbResult<base::json::Value> drafts_reply(const std::filesystem::path& folder);
// fb_draft_save: under the store lock, load, update, save; {"ok": true}
// only once drafts.json was written, else "disk:io" with the file as it was.
FbResult<base::json::Value> draft_save_reply(const std::filesystem::path& folder, std::int64_t thread_id,
                                             std::string_view text);

}  // namespace qn::fb
