// Local picture generation: the request runs on the blocking pool for the
// whole generation (each engine run waits there), with its books in the
// shell's Jobs and Aborts, its progress to the page, and the local model
// server ended first to free the memory.
#include <string>
#include <utility>

#include "ai/llama_server.h"
#include "ai/tools.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/jobs.h"
#include "base/runtime.h"
#include "gen/gen_image.h"

namespace qn::app {

namespace {

// Runs one local picture generation per command and links the generator to the shell's state. The
// command takes Jobs, Aborts and the model server's state from its context, hops to the blocking
// pool, and there builds a ShellGenBooks and a run environment. The generator calls back through
// the books to open and close its job and to get a cancel token, and through the environment's
// hooks to find its program, free memory and send page events.
class ShellGenBooks final : public gen::GenBooks {
public:
    ShellGenBooks(Jobs& jobs, Aborts& aborts) : jobs_(jobs), aborts_(aborts) {}

    std::uint64_t jobs_begin(std::string_view key, std::string_view job, std::string_view page) override {
        return jobs_.begin(key, std::string(job), "gen", std::string(page));
    }
    void jobs_finish(std::string_view key, std::uint64_t run, const base::Result<base::json::Record>& answer) override {
        if (answer) {
            jobs_.finish(key, run, base::json::Value(*answer));
        } else {
            // A failure closes the job as well, with its message in the JSON error form, so the
            // run is finished on both paths.
            jobs_.finish(key, run, std::unexpected(job_error_json(answer.error().message)));
        }
    }
    CancelRun aborts_register(std::string_view job) override {
        // The run number travels with the token because aborts_release_own needs it to release
        // this run and not merely the job id.
        AbortRun registered = aborts_.register_run(job);
        return CancelRun{registered.run, registered.token};
    }
    void aborts_release_own(std::string_view job, std::uint64_t run) override { aborts_.release_own(job, run); }

private:
    Jobs& jobs_;
    Aborts& aborts_;
};

struct GenImageArgs {
    gen::GenReq req;
    static constexpr auto fields = std::tuple{arg("req", &GenImageArgs::req)};
};

gen::SdRunEnv gen_run_env(ai::LlamaState* llama) {
    gen::SdRunEnv env;
    env.program = [] { return ai::find_tool_exe(storage::storage_env(), "sd"); };
    // The stop's result is dropped, so the generator is not told whether a server was ended.
    env.free_memory = [llama] { (void)ai::llama_stop_if_running(llama); };
    env.app = emit_page_event;
    env.stop = base::Runtime::global().stop_token();
    return env;
}

}  // namespace

void add_gen_commands(CommandTable& table) {
    using base::json::Record;
    table.add(task_command_later<GenImageArgs, Record>(
        "gen_image", [](GenImageArgs args, const CommandContext& c, Completion<Record> done) {
            Jobs* jobs = &state_of<Jobs>(c);
            Aborts* aborts = &state_of<Aborts>(c);
            ai::LlamaState* llama = c.state<ai::LlamaState>();
            // The job captures pointers and the moved request, not c or args, because it can run
            // after this handler has returned.
            on_blocking_pool<Record>(std::move(done), [req = std::move(args.req), jobs, aborts,
                                                       llama]() -> base::Result<Record> {
                ShellGenBooks books(*jobs, *aborts);
                auto answer = gen::gen_image(req, books, storage::storage_env(), gen_run_env(llama));
                if (!answer) return std::unexpected(std::move(answer.error()));
                return gen::gen_image_result_json(*answer);
            });
        }));
}

}  // namespace qn::app
