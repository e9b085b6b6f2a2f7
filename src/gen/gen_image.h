#pragma once
// The command that draws pictures on this computer: the request registered
// for a later claim and for cancellation, the catalogue model checked to be
// wholly on disk, and the image engine run.
#include <cstdint>
#include <stop_token>
#include <string_view>

#include "base/error.h"
#include "base/json.h"
#include "gen/gen_req.h"
#include "gen/sd_run.h"
#include "storage/env.h"

namespace qn::gen {

// What a generation keeps in the shell's registries.
class GenBooks {
public:
    struct CancelRun {
        std::uint64_t run = 0;
        std::stop_token token;
    };
    virtual ~GenBooks() = default;
    // A run of kind "gen" under `key`; 0 for a blank key.
    virtual std::uint64_t jobs_begin(std::string_view key, std::string_view job, std::string_view page) = 0;
    // Kept only while `run` is still the key's run.
    virtual void jobs_finish(std::string_view key, std::uint64_t run, const base::Result<base::json::Record>& answer) = 0;
    // Cancels an older run under the same job.
    virtual CancelRun aborts_register(std::string_view job) = 0;
    virtual void aborts_release_own(std::string_view job, std::uint64_t run) = 0;
};

// The request's kind and model, the model's files (each of the catalogue's
// size), then the engine run.
base::Result<GenImageResult> gen_resolve_model(const GenReq& req, const storage::StorageEnv& storage,
                                               const SdRunEnv& env);

// `gen_image`: registered in Jobs under run_id and, with a job, in Aborts,
// where abort_job stops the engine and the answer is "Запрос отменён"; a
// cancellation wins over an answer ready at the same moment. `env.stop`
// (the program's end) abandons it too. Blocks for the whole generation.
base::Result<GenImageResult> gen_image(const GenReq& req, GenBooks& books, const storage::StorageEnv& storage,
                                       SdRunEnv env);

}  // namespace qn::gen
