/*
 * Turns an answer into a queued upload job: the request is checked, its files are described, their
 * total is held against the cached quota, and the job is appended to the journal before the engine
 * is woken. Each refusal returns ahead of the append, so a rejected answer leaves nothing queued.
 */
#include "fb/answer_job.h"

#include <utility>

#include "fb/staging.h"
#include "fb/store/records.h"
#include "fb/version_job.h"
#include "support/telemetry.h"

namespace qn::fb {

namespace {

UpJob answer_job(const SendAnswer& req, std::vector<UpSrc> files) {
    UpJob job = new_up_job("answer", support::unix_now_secs());
    job.version_id = req.version_id;
    job.thread_id = req.thread_id;
    job.share_effect_settings = req.share_effect_settings;
    job.addition = answer_addition(req.addition);
    job.files = std::move(files);
    return job;
}

}  // namespace

FbResult<std::string> build_answer_job(const FbState* state, SendAnswer req) {
    if (state == nullptr) return fb_fail(kNetOther);
    if (req.files.empty() || req.version_id <= 0) return fb_fail(kBadRequest);
    auto files = file_entries_for(req.files);
    if (!files) return std::unexpected(std::move(files.error()));

    const Limits limits = cached_limits(state->folder);
    // Without a cached quota the size is not checked here. With a limit of 100, files of 60 and 40
    // pass, because only a total above the limit is refused.
    if (limits.answer_bytes) {
        std::uint64_t total = 0;
        for (const UpSrc& file : *files) total += file.size;
        if (total > *limits.answer_bytes) {
            return std::unexpected(limit_error(LimitBreach{kTooLarge, *limits.answer_bytes, total, 0}));
        }
    }

    UpJob job = answer_job(req, std::move(*files));
    // Copied first, because the job is moved into the append and its id is still needed as the
    // result.
    std::string id = job.id;
    const std::string detail = "files=" + std::to_string(req.files.size()) + " answer=true";
    if (auto appended = append_up_job(state->folder, std::move(job), detail); !appended) {
        return std::unexpected(std::move(appended.error()));
    }
    wake_engine(state);
    return id;
}

}  // namespace qn::fb
