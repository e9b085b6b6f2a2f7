/*
 * Runs one local generation from its registration to its recorded answer. The outer function books
 * the run, joins two stop signals into one token and passes that down; the inner one checks
 * provider, model and files before it starts the engine. Refusals of the inner function come back
 * as a result, so the books are closed for them as well.
 */
#include "gen/gen_image.h"

#include <optional>

#include <fmt/core.h>

#include "models/model_catalog.h"

namespace qn::gen {

base::Result<GenImageResult> gen_resolve_model(const GenReq& req, const storage::StorageEnv& storage,
                                               const SdRunEnv& env) {
    if (req.kind != "local") return base::fail(fmt::format("неизвестный род провайдера: {}", req.kind));
    const auto entry = models::model_entry(req.model_id);
    if (!entry) return base::fail(fmt::format("неизвестная модель: {}", req.model_id));
    auto files = models::models_root(storage);
    if (!files) return std::unexpected(std::move(files.error()));
    const auto folder = models::model_dir(*files, req.model_id);
    for (const auto& asset : entry->assets) {
        if (!models::model_asset_present(folder, asset)) {
            return base::fail(fmt::format(
                "«{}» установлена не целиком: файл «{}» отсутствует или неполон. Настройки → ИИ → Модели",
                entry->label, asset.name));
        }
    }
    return sd_run(*entry, folder, req, env);
}

namespace {

// Holds a bare pointer, so the stop source must outlive the callbacks made from it; that is why it
// is declared before them.
struct Raise {
    std::stop_source* source;
    void operator()() const { source->request_stop(); }
};

}  // namespace

base::Result<GenImageResult> gen_image(const GenReq& req, GenBooks& books, const storage::StorageEnv& storage,
                                       SdRunEnv env) {
    const std::uint64_t run = books.jobs_begin(req.run_id, req.job, req.page);
    std::optional<GenBooks::CancelRun> cancel;
    if (!req.job.empty()) cancel = books.aborts_register(req.job);

    std::stop_source either;
    std::optional<std::stop_callback<Raise>> on_abort;
    if (cancel) on_abort.emplace(cancel->token, Raise{&either});
    // Must subscribe to the caller's token before the next line replaces it. If that token is
    // already stopped, the callback fires here at once.
    const std::stop_callback<Raise> on_end(env.stop, Raise{&either});
    env.stop = either.get_token();

    base::Result<GenImageResult> outcome = gen_resolve_model(req, storage, env);
    if (cancel && cancel->token.stop_requested()) outcome = base::fail(std::string(kCancelledText));
    on_abort.reset();
    if (cancel) books.aborts_release_own(req.job, cancel->run);

    if (outcome) {
        books.jobs_finish(req.run_id, run, gen_image_result_json(*outcome));
    } else {
        // Copied, not moved, because the outcome is still returned below.
        books.jobs_finish(req.run_id, run, std::unexpected(outcome.error()));
    }
    return outcome;
}

}  // namespace qn::gen
