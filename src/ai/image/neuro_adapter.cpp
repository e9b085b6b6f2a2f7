/*
 * Picks the graphics adapter for the neural tasks by passing over the one named in the avoid text.
 * Without such a text, or once it is recorded as failed, the adapters are not even listed.
 */
#include "ai/image/neuro_adapter.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "base/text.h"

namespace qn::ai {
namespace {

namespace text = base::text;

// AMD, NVIDIA, Arm, Qualcomm, Intel.
constexpr std::array<std::uint32_t, 5> kKnownVendors = {0x1002, 0x10DE, 0x13B5, 0x5143, 0x8086};

// The text is returned as written, not trimmed or lowered, because the failed text is compared
// with it exactly.
std::optional<std::string> avoid_text(const NeuroChoice& choice) {
    if (choice.env_avoid && text::is_valid_utf8(*choice.env_avoid) && !text::is_blank(*choice.env_avoid)) {
        return choice.env_avoid;
    }
    if (choice.engine_avoid && !text::is_blank(*choice.engine_avoid)) return choice.engine_avoid;
    return std::nullopt;
}

std::string comparable(std::string_view name) { return text::lowercase(text::trim_unicode(name)); }

}  // namespace

std::optional<std::size_t> choose_neuro_adapter(const NeuroChoice& choice) {
    const auto avoid = avoid_text(choice);
    if (!avoid || (choice.failed_avoid && *choice.failed_avoid == *avoid) || !choice.adapters) return std::nullopt;
    const std::string target = comparable(*avoid);
    const auto adapters = choice.adapters();
    for (std::size_t index = 0; index < adapters.size(); ++index) {
        const auto& adapter = adapters[index];
        const bool known = std::find(kKnownVendors.begin(), kKnownVendors.end(), adapter.vendor) != kKnownVendors.end();
        if (adapter.software || adapter.vram_mb == 0 || !known) continue;
        // The index counts skipped adapters too: with a software one at 0 and the avoided one at
        // 1, the answer is 2.
        if (comparable(adapter.name) != target) return index;
    }
    return std::nullopt;
}

}  // namespace qn::ai
