#include "storage/part_patch.h"

#include <limits>

#include "base/text.h"

namespace qn::storage {

namespace {

// Moves `pos` on over `units` code units of `text`; false when it cannot.
bool step_units(std::string_view text, std::size_t& pos, std::uint64_t units) {
    const std::size_t bytes = base::text::utf16_prefix_bytes(text.substr(pos), static_cast<std::size_t>(units));
    if (bytes == std::string_view::npos) return false;
    pos += bytes;
    return true;
}

}  // namespace

std::optional<std::string> patched_text(std::string_view base, std::string_view sent,
                                        std::span<const std::uint64_t> edits) {
    if (edits.size() % 3 != 0) return std::nullopt;
    std::string out;
    out.reserve(base.size() + sent.size());
    std::size_t from = 0;    // bytes of the base kept or cut so far
    std::uint64_t unit = 0;  // the base's unit at `from`
    std::size_t taken = 0;   // bytes of `sent` used
    for (std::size_t i = 0; i < edits.size(); i += 3) {
        const std::uint64_t at = edits[i], cut = edits[i + 1], count = edits[i + 2];
        if (at < unit || cut > std::numeric_limits<std::uint64_t>::max() - at) return std::nullopt;
        const std::size_t kept = from;
        if (!step_units(base, from, at - unit)) return std::nullopt;
        out.append(base.substr(kept, from - kept));
        if (!step_units(base, from, cut)) return std::nullopt;
        unit = at + cut;
        const std::size_t brought = taken;
        if (!step_units(sent, taken, count)) return std::nullopt;
        out.append(sent.substr(brought, taken - brought));
    }
    if (taken != sent.size()) return std::nullopt;
    out.append(base.substr(from));
    return out;
}

}  // namespace qn::storage
