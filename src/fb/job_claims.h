#pragma once
// Which upload jobs some step works on right now. The engine's turn of a job
// and the job's video preparation each hold a claim while they may read or
// write what the job staged in "tmp". A job dropped from the journal while
// claimed leaves its staging to the last claim's release, so that nothing
// deletes a folder that is still being read or written.
#include <filesystem>
#include <string>
#include <string_view>

#include "fb/store/records.h"

namespace qn::fb {

// Holds one claim of a job id from construction until release() or
// destruction; movable, not copyable.
class JobClaim {
public:
    JobClaim() = default;
    explicit JobClaim(std::string job_id);
    ~JobClaim();
    JobClaim(JobClaim&& other) noexcept;
    JobClaim& operator=(JobClaim&& other) noexcept;
    JobClaim(const JobClaim&) = delete;
    JobClaim& operator=(const JobClaim&) = delete;

    // Gives the claim up; the last one of a dropped job clears its staging.
    void release();

private:
    std::string id_;
};

// Once `job` has left the journal of `store`: true when no step holds a
// claim of it, so that the caller clears its staging now; false when the
// last claim's release will. Either way the job counts as dropped for as
// long as a claim of it is held.
bool hand_staging_to_claims(const std::filesystem::path& store, const UpJob& job);

// Whether the job was dropped while a claim of it was held.
bool up_job_dropped(std::string_view job_id);

}  // namespace qn::fb
