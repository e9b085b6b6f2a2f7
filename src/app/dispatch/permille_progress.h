#pragma once
// Progress of one model file download, reported to the page at most once per
// change of its per-mille value, however small the chunks.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "app/dispatch/command_args.h"

namespace qn::app {

// The payload of "models:progress": `done` and `total` count files of the
// model, `ratio` is the share of the current file. `note`, the mirror state,
// only in the opening event of an installation.
struct ModelsProgress {
    std::string model;
    std::string asset;
    double ratio = 0.0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    std::optional<std::string> error;
    std::optional<std::string> note;
    static constexpr auto fields = std::tuple{
        arg("model", &ModelsProgress::model), arg("asset", &ModelsProgress::asset),
        arg("ratio", &ModelsProgress::ratio), arg("done", &ModelsProgress::done),
        arg("total", &ModelsProgress::total), arg("error", &ModelsProgress::error),
        arg("note", &ModelsProgress::note),
    };
};

// The payload's JSON text: `error` null when absent, `note` left out.
std::string models_progress_json(const ModelsProgress& payload);

// Sends an event to the page: its name and its JSON payload text.
using EventSink = std::function<void(const std::string& name, const std::string& payload_json)>;

// One file being downloaded. The caller owns every referenced value; what the
// last-value cell holds before the first chunk decides whether that chunk is
// reported.
struct PermilleContext {
    std::uint64_t& last_permille;
    const EventSink& emit;
    std::string_view model;
    std::string_view asset;
    const std::uint64_t& files_done;
    const std::uint64_t& files_total;
};

inline constexpr std::string_view models_progress_event = "models:progress";

// Emits "models:progress" when done * 1000 / total differs from the cell;
// nothing for a total of 0. A failing sink is ignored.
void report_permille_progress(const PermilleContext& context, std::uint64_t done, std::uint64_t total);

}  // namespace qn::app
