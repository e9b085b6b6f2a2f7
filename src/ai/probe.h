#pragma once
// The settings screen's checks: the models a chat server offers, and the
// graphics adapter record the local model plan reads.
#include <chrono>
#include <cstdint>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/fields.h"

namespace qn::ai {

struct LlmProbeResult {
    bool ok = false;
    std::vector<std::string> models;
    std::string error;
    static constexpr auto fields = std::tuple{base::field("ok", &LlmProbeResult::ok),
                                              base::field("models", &LlmProbeResult::models),
                                              base::field("error", &LlmProbeResult::error)};
};

// A probe that never answers must not hold the settings button.
inline constexpr std::chrono::seconds llm_probe_bound{5};

// Blocks for the network (blocking pool). Never fails: every problem is
// "ok" false with its text.
LlmProbeResult llm_probe(std::string_view base_url, std::stop_token stop = {},
                         std::chrono::milliseconds bound = llm_probe_bound);

struct AdapterRecord {
    std::uint64_t vram_mb = 0;
    std::string name;
    std::string source;
    static constexpr auto fields = std::tuple{base::field("vram_mb", &AdapterRecord::vram_mb),
                                              base::field("name", &AdapterRecord::name),
                                              base::field("source", &AdapterRecord::source)};
};

// A software renderer's memory is the processor's: the record plans for the
// processor then (no video memory), keeping the renderer's name and source.
AdapterRecord adapter_record(std::uint64_t vram_mb, std::string name, std::string source);

}  // namespace qn::ai
