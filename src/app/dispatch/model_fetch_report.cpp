#include "app/dispatch/model_fetch_report.h"

#include "app/dispatch/reply.h"

namespace qn::app {

void emit_model_install_progress(const EventSink& emit, const ModelsProgress& payload) {
    if (!emit) return;
    try {
        emit(std::string(models_progress_event), to_json_text(payload));
    } catch (...) {
        // Progress is advisory.
    }
}

base::Result<void> fetch_model_asset_reported(const models::ModelFetch& fetch, const EventSink& emit,
                                              const net::DlOptions& options) {
    std::uint64_t last_permille = 0;
    const PermilleContext context{last_permille, emit, fetch.model.id, fetch.asset.name, fetch.index, fetch.count};
    models::ModelFetchReport report;
    report.bytes = [&context](std::uint64_t done, std::uint64_t total) { report_permille_progress(context, done, total); };
    report.placed = [&] {
        emit_model_install_progress(emit, ModelsProgress{fetch.model.id, fetch.asset.name, 1.0, fetch.index + 1,
                                                         fetch.count, std::nullopt});
    };
    return models::fetch_model_asset(fetch, report, options);
}

}  // namespace qn::app
