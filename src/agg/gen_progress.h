#pragma once
// The two events that follow a picture generation: "agg-progress" for a
// paid job on the AI service, "gen:progress" for a local engine run.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"

namespace qn::agg {

// How events reach the page: the event's name and its JSON payload.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

inline constexpr const char* kAggProgressEvent = "agg-progress";
inline constexpr const char* kGenProgressEvent = "gen:progress";

struct AggProgress {
    std::string key;    // the request's idempotency key
    std::string job;    // the page's job id
    std::string phase;  // "draw", "queue" or "load"
    std::uint64_t got = 0;
    std::uint64_t total = 0;  // 0: no announced length (always for "draw")
};
// {key, job, phase, got, total}.
base::json::Record agg_progress_value(const AggProgress& progress);

struct GenProgress {
    std::string phase;  // "load", "sample" or "note"
    float ratio = 0;    // -1 for a note; not finite: null
    std::uint32_t step = 0;
    std::uint32_t steps = 0;
    std::optional<std::string> note;
};
// {phase, ratio, step, steps, note}; the ratio written as its shortest
// single-precision text (0.35, not 0.3499999940395355).
base::json::Record gen_progress_value(const GenProgress& progress);

// Without a sink nothing is sent; a page that is gone loses the event.
void emit_agg_progress(const EventSink& app, const AggProgress& progress);
void emit_gen_progress(const EventSink& app, const GenProgress& progress);

}  // namespace qn::agg
