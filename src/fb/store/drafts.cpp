/*
 * Stores the drafts as one flat JSON object of key and text, and bounds their number and length.
 * Loading and saving pass through drafts_from_text and drafts_text, which apply no limits.
 * update_draft applies them to the map in memory, and its caller saves the result.
 */
#include "fb/store/drafts.h"

#include <charconv>
#include <iterator>

#include "base/text.h"
#include "fb/store/load_record.h"
#include "fb/store/record_io.h"
#include "fb/store/store_files.h"

namespace qn::fb {

namespace {

// A key as a signed 64-bit decimal with an optional sign; anything else is 0.
std::int64_t key_number(std::string_view key) {
    const bool plus = !key.empty() && key.front() == '+';
    if (plus) key.remove_prefix(1);
    // std::from_chars takes a minus but no plus, so the plus is cut off by hand; this test keeps
    // "+-5" from then being read as -5.
    if (key.empty() || (plus && key.front() == '-')) return 0;
    std::int64_t out = 0;
    const auto [end, ec] = std::from_chars(key.data(), key.data() + key.size(), out);
    // Both tests are needed: "12a" yields 12 without an error but stops early, and a number too
    // large for 64 bits reports an error.
    if (ec != std::errc() || end != key.data() + key.size()) return 0;
    return out;
}

}  // namespace

base::Result<Drafts> drafts_from_text(std::string_view text) {
    auto node = store_io::parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    return store_io::read_map<std::string>(*node, store_io::text);
}

std::string drafts_text(const Drafts& drafts) {
    std::string out;
    store_io::PrettyOut w(out);
    w.open('{');
    for (const auto& [key, text] : drafts) w.member(key, text);
    w.close('}');
    return out;
}

base::Result<Drafts> load_drafts(const std::filesystem::path& folder) {
    return load_store_record<Drafts>(folder, kDraftsFileName, drafts_from_text);
}

base::Result<void> save_drafts(const std::filesystem::path& folder, const Drafts& drafts) {
    return write_store_file(folder, kDraftsFileName, drafts_text(drafts));
}

void update_draft(Drafts& drafts, std::int64_t thread_id, std::string_view text) {
    const std::string key = std::to_string(thread_id);
    if (base::text::is_blank(text)) {
        drafts.erase(key);
        return;
    }
    drafts.insert_or_assign(key, std::string(base::text::cut_chars(text, kDraftMaxScalars)));
    // A loop, since a loaded file may hold more than the limit: with 503 drafts after the
    // insertion, three go.
    while (drafts.size() > kDraftsMax) {
        auto smallest = drafts.end();
        std::int64_t least = 0;
        for (auto at = drafts.begin(); at != drafts.end(); ++at) {
            if (at->first == key) continue;
            const std::int64_t number = key_number(at->first);
            // The first candidate is taken whatever its number. On a tie the earlier key in text
            // order goes, so of "abc" and "x1", both 0, "abc" is erased first.
            if (smallest == drafts.end() || number < least) {
                smallest = at;
                least = number;
            }
        }
        // More than 500 drafts are left here and just one of them is skipped, so `smallest` points
        // at a real entry.
        drafts.erase(smallest);
    }
}

}  // namespace qn::fb
