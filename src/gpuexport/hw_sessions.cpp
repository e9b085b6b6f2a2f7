/*
 * Counts the encoding sessions in use for each hardware family and refuses those over the family's
 * limit. The family is found from the encoder name's ending, and one locked table serves the whole
 * process. Each counted acquire needs one release with the same family name.
 */
#include "gpuexport/hw_sessions.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <mutex>

namespace qn::gpuexport {

namespace {

struct Family {
    std::string_view name;
    std::string_view ending;
    std::uint32_t limit;
};

constexpr Family families[] = {{"nvenc", "_nvenc", 12}, {"qsv", "_qsv", 64}, {"amf", "_amf", 64}};

// HwSessionTable: made empty on first use; an entry once made stays.
struct HwSessionTable {
    std::mutex lock;
    std::map<std::string, std::uint32_t, std::less<>> in_use;
};

HwSessionTable& table() {
    static HwSessionTable instance;
    return instance;
}

}  // namespace

base::Result<HwSession> hw_session_acquire(std::string_view encoder) {
    for (const Family& family : families) {
        if (!encoder.ends_with(family.ending)) continue;
        HwSessionTable& t = table();
        std::lock_guard guard(t.lock);
        std::uint32_t& count = t.in_use[std::string(family.name)];
        // A family's first use starts at zero. With 11 nvenc sessions in use a twelfth is granted;
        // with 12 the next is refused and the count stays.
        if (count >= family.limit) {
            return base::fail(fmt::format("{}: занято {} из {} сессий кодирования карты", encoder, count, family.limit));
        }
        ++count;
        return HwSession{std::string(family.name)};
    }
    return HwSession{};
}

void hw_session_release(std::string_view family) {
    if (family.empty()) return;
    HwSessionTable& t = table();
    std::lock_guard guard(t.lock);
    auto found = t.in_use.find(family);
    // The check against zero keeps an unmatched release from wrapping the unsigned count and
    // blocking the family.
    if (found != t.in_use.end() && found->second > 0) --found->second;
}

}  // namespace qn::gpuexport
