/*
 * Serves the stored drafts as one JSON object and saves changes to single drafts, reporting a
 * failed load or save as kDiskIo.
 */
#include "fb/draft_commands.h"

#include <string>

#include "fb/store/drafts.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"

namespace qn::fb {

FbResult<base::json::Value> drafts_reply(const std::filesystem::path& folder) {
    auto drafts = load_drafts(folder);
    if (!drafts) return std::unexpected(fb_error(kDiskIo));
    base::json::Value out = base::json::Value::object();
    for (const auto& [key, text] : *drafts) out[key] = text;
    return out;
}

FbResult<base::json::Value> draft_save_reply(const std::filesystem::path& folder, std::int64_t thread_id,
                                             std::string_view text) {
    // Held until return, so that two saves cannot start from the same old set and lose one change.
    auto guard = lock_review_store();
    auto drafts = load_drafts(folder);
    // Going on after a failed load could overwrite drafts that were merely unreadable.
    if (!drafts) return std::unexpected(fb_error(kDiskIo));
    update_draft(*drafts, thread_id, text);
    if (!save_drafts(folder, *drafts)) return std::unexpected(fb_error(kDiskIo));
    return base::json::Value{{"ok", true}};
}

}  // namespace qn::fb
