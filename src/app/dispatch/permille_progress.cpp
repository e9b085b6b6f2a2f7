/*
 * Limits download progress to one event per change of the per-mille value, however many byte
 * reports come in.
 */
#include "app/dispatch/permille_progress.h"

#include "app/dispatch/reply.h"

namespace qn::app {

namespace {

// 128 bits wide, because `done * 1000` would overflow 64 bits once `done` passes about 1.8e16.
__extension__ using Wide = unsigned __int128;

std::uint64_t permille_of(std::uint64_t done, std::uint64_t total) {
    // Rounds down, so 1 of 3 bytes gives 333. `total` must not be 0, which the caller checks.
    return static_cast<std::uint64_t>(static_cast<Wide>(done) * 1000u / total);
}

}  // namespace

std::string models_progress_json(const ModelsProgress& payload) {
    auto json = to_json(payload);
    if (!payload.note) json.erase("note");
    return base::json::write(json);
}

void report_permille_progress(const PermilleContext& context, std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    const std::uint64_t permille = permille_of(done, total);
    if (permille == context.last_permille) return;
    // Stored before sending, so an event that fails is not tried again within the same step.
    context.last_permille = permille;
    if (!context.emit) return;
    try {
        ModelsProgress payload{std::string(context.model), std::string(context.asset),
                               static_cast<double>(done) / static_cast<double>(total), context.files_done,
                               context.files_total, std::nullopt, std::nullopt};
        context.emit(std::string(models_progress_event), models_progress_json(payload));
    } catch (...) {
        // Progress is advisory: a lost event must not stop the download.
    }
}

}  // namespace qn::app
