/*
 * Counts the claims of each job id in one mutex-guarded table and settles who clears a dropped
 * job's staging. hand_staging_to_claims parks a claimed job in `dropped`; the release that brings
 * the count to zero takes it out again and does the clearing. An entry in `dropped` therefore
 * always has a count in `held`.
 */
#include "fb/job_claims.h"

#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "fb/staging.h"

namespace qn::fb {

namespace {

struct Dropped {
    std::filesystem::path store;
    UpJob job;
};

struct ClaimTable {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> held;      // job id → claims
    std::map<std::string, Dropped, std::less<>> dropped;  // claimed jobs already out of the journal
};

ClaimTable& claim_table() {
    static ClaimTable* table = new ClaimTable();  // outlives threads still ending at exit
    return *table;
}

}  // namespace

JobClaim::JobClaim(std::string job_id) : id_(std::move(job_id)) {
    auto& t = claim_table();
    std::lock_guard lock(t.mutex);
    ++t.held[id_];
}

JobClaim::~JobClaim() { release(); }

// The exchange leaves the source with an empty id, so its destructor releases nothing and the
// claim is counted once.
JobClaim::JobClaim(JobClaim&& other) noexcept : id_(std::exchange(other.id_, std::string())) {}

JobClaim& JobClaim::operator=(JobClaim&& other) noexcept {
    if (this != &other) {
        release();
        id_ = std::exchange(other.id_, std::string());
    }
    return *this;
}

void JobClaim::release() {
    if (id_.empty()) return;
    std::optional<Dropped> last;
    {
        auto& t = claim_table();
        std::lock_guard lock(t.mutex);
        auto at = t.held.find(id_);
        if (at != t.held.end() && --at->second <= 0) {
            t.held.erase(at);
            if (auto node = t.dropped.extract(id_)) last = std::move(node.mapped());
        }
    }
    id_.clear();
    // Runs after the table's lock is gone, so slow file work does not hold up other claims.
    if (last) clear_job_staging(last->store, last->job);
}

bool hand_staging_to_claims(const std::filesystem::path& store, const UpJob& job) {
    auto& t = claim_table();
    std::lock_guard lock(t.mutex);
    // Test and insert share one lock, so the last release cannot slip in between and leave the
    // staging uncleared.
    if (!t.held.contains(job.id)) return true;
    t.dropped.insert_or_assign(job.id, Dropped{store, job});
    return false;
}

bool up_job_dropped(std::string_view job_id) {
    auto& t = claim_table();
    std::lock_guard lock(t.mutex);
    return t.dropped.contains(job_id);
}

}  // namespace qn::fb
