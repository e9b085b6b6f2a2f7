#pragma once
// What the review engine is handed at start-up to prepare videos without
// reaching into the export code: render a preparation, wake the engine, the
// progress of a job key, whether a user export is running, and the cancel
// of a job key's render.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/json.h"

namespace qn::fb {

// What a video preparation asks to be rendered, kept with its upload job
// (and a montage's with its sent version); members in stored order.
struct Prep {
    std::string kind;  // "montage", "transcode" or empty
    base::json::Value snapshot;
    double dur = 0;  // seconds, for the transcode's progress
    std::string out;  // the MP4 to produce
    bool done = false;  // rendered, and the job's files are `out` alone
};

struct EngineHooks {
    std::function<base::Result<void>(const std::string& job, const Prep& prep)> render;
    std::function<void()> wake;
    std::function<std::optional<double>(const std::string& key)> progress;
    std::function<bool()> busy;
    std::function<void(const std::string& key)> cancel;
};

// One process-wide slot behind a lock; storing replaces (and releases) the
// set held before. Takers get a shared copy, none before the first store.
void store_engine_hooks(EngineHooks hooks);
std::shared_ptr<const EngineHooks> engine_hooks();

}  // namespace qn::fb
