#pragma once
// The shell's side of paid generation jobs: the books a job keeps in the
// shell's registries, and the hooks through which the start resumes the
// picture jobs that a previous run of the program left waiting.
#include <functional>

#include "agg/agg_generate.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/jobs.h"
#include "app/dispatch/waiting.h"

namespace qn::app {

class ShellJobBooks final : public agg::JobBooks {
public:
    ShellJobBooks(Jobs& jobs, Aborts& aborts, WaitingFile& waiting) : jobs_(jobs), aborts_(aborts), waiting_(waiting) {}

    void waiting_add(const agg::AggReq& req) override;
    std::uint64_t jobs_begin(const agg::AggReq& req) override;
    void jobs_finish(std::string_view key, std::uint64_t run, agg::JobAnswerValue answer) override;
    CancelRun aborts_register(std::string_view job) override;
    void aborts_release_own(std::string_view job, std::uint64_t run) override;

private:
    Jobs& jobs_;
    Aborts& aborts_;
    WaitingFile& waiting_;
};

// Runs a resumed job somewhere it may wait long; false when it cannot
// (the program is ending).
using PaidJobLauncher = std::function<bool(std::function<void()> job)>;

// Reads a stored request back as a paid job request, and starts each
// resumed job with `launch`; its answer goes to `jobs` under its key, its
// progress to `app`.
WaitingResumeHooks paid_job_resume_hooks(Jobs& jobs, agg::EventSink app, PaidJobLauncher launch);

}  // namespace qn::app
