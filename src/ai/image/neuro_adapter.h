#pragma once
// Which graphics adapter the neural tasks take, on a build whose runtime has
// a graphics provider: not the one named as drawing the window (the avoid
// text), unless running elsewhere already failed with that same text.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gpu_adapters.h"

namespace qn::ai {

struct NeuroChoice {
    std::optional<std::string> env_avoid;     // QN_NEURO_AVOID as the process has it
    std::optional<std::string> engine_avoid;  // neuroAvoid of engine.json
    std::optional<std::string> failed_avoid;  // the avoid text recorded as failed in this run
    // Read only when a choice is to be made; empty: no adapters.
    std::function<std::vector<platform::GpuAdapter>()> adapters;
};

// The adapter's position in the list, or none to let the provider pick:
// the first adapter that is hardware, has memory of its own and comes from
// a known vendor, and whose whole name (trimmed, in lower case) differs from
// the avoid text. The variable wins over engine.json unless it is blank or
// not UTF-8.
std::optional<std::size_t> choose_neuro_adapter(const NeuroChoice& choice);

}  // namespace qn::ai
