/*
 * Builds the callbacks through which model downloads and installations report, and turns each call
 * into a progress event on the sink. An installation report makes a separate fetch report for each
 * file it is asked about, and that report carries its own copy of the names and counters.
 */
#include "app/dispatch/model_fetch_report.h"

#include <memory>

#include "app/dispatch/reply.h"

namespace qn::app {

void emit_model_install_progress(const EventSink& emit, const ModelsProgress& payload) {
    if (!emit) return;
    try {
        emit(std::string(models_progress_event), models_progress_json(payload));
    } catch (...) {
        // Progress is advisory.
    }
}

models::ModelFetchReport model_fetch_report(const models::ModelFetch& fetch, const EventSink& emit) {
    // What the per-mille step needs outlives the call: the report is kept by the fetch.
    struct Step {
        std::uint64_t last_permille = 0;
        EventSink emit;
        std::string model;
        std::string asset;
        std::uint64_t index = 0;
        std::uint64_t count = 0;
    };
    // Both callbacks hold this one `Step`, so copies of the report continue from the same last
    // per-mille value.
    auto step = std::make_shared<Step>(Step{0, emit, fetch.model.id, fetch.asset.name, fetch.index, fetch.count});
    models::ModelFetchReport report;
    report.bytes = [step](std::uint64_t done, std::uint64_t total) {
        const PermilleContext context{step->last_permille, step->emit, step->model, step->asset, step->index, step->count};
        report_permille_progress(context, done, total);
    };
    report.placed = [step] {
        // `index` is the number of files finished before this one, so the file with index 2 of 5
        // reports 3 files done.
        emit_model_install_progress(step->emit, ModelsProgress{step->model, step->asset, 1.0, step->index + 1,
                                                               step->count, std::nullopt, std::nullopt});
    };
    return report;
}

base::Result<void> fetch_model_asset_reported(const models::ModelFetch& fetch, const EventSink& emit,
                                              const net::DlOptions& options) {
    return models::fetch_model_asset(fetch, model_fetch_report(fetch, emit), options);
}

models::InstallReport model_install_report(std::string id, EventSink emit) {
    models::InstallReport report;
    report.opened = [id, emit](std::uint64_t total, std::string_view note) {
        // No file has begun yet, hence the empty asset name, ratio 0.0 and 0 files done.
        emit_model_install_progress(emit, ModelsProgress{id, "", 0.0, 0, total, std::nullopt, std::string(note)});
    };
    report.file = [emit](const models::ModelFetch& fetch) { return model_fetch_report(fetch, emit); };
    report.failed = [emit](const models::ModelFetch& fetch, double ratio, std::string_view error) {
        // `index` is passed without adding 1, because the failed file does not count as done.
        emit_model_install_progress(emit, ModelsProgress{fetch.model.id, fetch.asset.name, ratio, fetch.index,
                                                         fetch.count, std::string(error), std::nullopt});
    };
    return report;
}

}  // namespace qn::app
