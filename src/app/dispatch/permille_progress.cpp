#include "app/dispatch/permille_progress.h"

#include "app/dispatch/reply.h"

namespace qn::app {

namespace {

__extension__ using Wide = unsigned __int128;

std::uint64_t permille_of(std::uint64_t done, std::uint64_t total) {
    return static_cast<std::uint64_t>(static_cast<Wide>(done) * 1000u / total);
}

}  // namespace

void report_permille_progress(const PermilleContext& context, std::uint64_t done, std::uint64_t total) {
    if (total == 0) return;
    const std::uint64_t permille = permille_of(done, total);
    if (permille == context.last_permille) return;
    context.last_permille = permille;
    if (!context.emit) return;
    try {
        ModelsProgress payload{std::string(context.model), std::string(context.asset),
                               static_cast<double>(done) / static_cast<double>(total), context.files_done,
                               context.files_total, std::nullopt};
        context.emit(std::string(models_progress_event), to_json_text(payload));
    } catch (...) {
        // Progress is advisory: a lost event must not stop the download.
    }
}

}  // namespace qn::app
