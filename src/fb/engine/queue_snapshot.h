#pragma once
// The offline queue as the interface shows it: every upload, download and
// message job of the journal, in journal order, with what it has sent or
// fetched so far and the state of an upload's video preparation. Reads only.
#include <filesystem>

#include "base/json.h"
#include "fb/store/records.h"

namespace qn::fb {

// {ups, dls, msgs} of `journal`. Upload targets, their headers and the
// idempotency keys never appear in it.
base::json::Value queue_snapshot_of(const Journal& journal);

// The same of journal.json, loaded under the store lock; a journal that
// cannot be read lists nothing.
base::json::Value queue_snapshot(const std::filesystem::path& folder);

}  // namespace qn::fb
