/*
 * Finds out which of a set of encoder names an ffmpeg executable lists. The program's listing is
 * run once and held in a one-entry cache keyed by path and modification time; the text is then
 * split into words and the names are looked up in them.
 */
#include "media/encoder/encoder_listing.h"

#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "base/text.h"
#include "media/encoder/tool_process.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

struct Listing {
    fs::path path;
    std::optional<fs::file_time_type> modified;
    std::string text;
};

std::mutex listing_mutex;
std::optional<Listing> listing_cache;

// Two unreadable times compare equal, so the cache then matches by path alone.
std::optional<fs::file_time_type> modified_time(const fs::path& path) {
    std::error_code error;
    auto time = fs::last_write_time(path, error);
    if (error) return std::nullopt;
    return time;
}

// The words are views into `text`, which must outlive the set. Whole words keep "libwebp" from
// being found inside "libwebp_anim"; a run of spaces yields no empty word, since pos equals start
// there.
std::set<std::string_view> words_of(std::string_view text) {
    std::set<std::string_view> words;
    std::size_t start = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const auto step = base::text::decode_at(text, pos);
        if (step.valid && base::text::is_white_space(step.scalar)) {
            if (pos > start) words.insert(text.substr(start, pos - start));
            start = pos + step.length;
        }
        pos += step.length;
    }
    if (pos > start) words.insert(text.substr(start, pos - start));
    return words;
}

}  // namespace

std::string list_ffmpeg_encoders(const MediaEnv& env, const fs::path& ffmpeg) {
    // Taken before the run: if the file is replaced meanwhile, the listing is kept under the old
    // time and the next call asks again.
    const auto modified = modified_time(ffmpeg);
    {
        std::lock_guard lock(listing_mutex);
        if (listing_cache && listing_cache->path == ffmpeg && listing_cache->modified == modified) {
            return listing_cache->text;
        }
    }
    // The lock is free while the program runs, so two first callers may both run it; the later
    // one's text stays.
    auto spec = tool_process(ffmpeg, {"-hide_banner", "-encoders"});
    spec.err = base::OutputMode::discard();
    auto ran = run_tool_check(env, spec);
    if (!ran || ran->timed_out) return {};
    std::string text = base::text::to_valid_utf8(ran->out);
    std::lock_guard lock(listing_mutex);
    listing_cache = Listing{ffmpeg, modified, text};
    return text;
}

std::vector<std::string> encoders_in_listing(std::span<const std::string_view> names, std::string_view listing) {
    const auto words = words_of(listing);
    std::vector<std::string> present;
    for (const auto name : names) {
        if (words.contains(name)) present.emplace_back(name);
    }
    return present;
}

std::vector<std::string> hw_encoders_present(const MediaEnv& env, const fs::path& ffmpeg) {
    // The listing is a temporary that lives until the full expression ends, long enough for the
    // views taken from it; the result holds its own strings.
    return encoders_in_listing(HW_ENCODERS, list_ffmpeg_encoders(env, ffmpeg));
}

}  // namespace qn::media
