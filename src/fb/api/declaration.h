#pragma once
// Declaring a queued upload to the review service before any byte is sent:
// a new version in its thread, a re-upload of a sent version, or an answer
// to a received one. The service's id, the version's running number and one
// upload target per file go into the job's stored copy in the journal.
#include <stop_token>
#include <string>
#include <vector>

#include "fb/api/api_call.h"
#include "fb/api/fb_error.h"
#include "fb/api/transfer_records.h"
#include "fb/frame.h"
#include "fb/store/records.h"

namespace qn::fb {

// The POST of the job's case ("answer" kind, else `reupload`, else a new
// version) with its body and the key "<idem>.version" / ".reupload" /
// ".answer", which stays the same however often the job is declared.
FbRequest declaration_request(const UpJob& job, std::string key);

// Sends the declaration with the context's key and, only when every target
// fits a file, stores the declared id, `n` (versions) and the targets in the
// job's copy in the journal of the context's folder; the caller reads them
// back from there. A job dropped
// meanwhile stores nothing and still succeeds. Writes "fb.up.declare" and,
// for versions, emits "version" {session, thread_id, version_id, n}.
// The store lock is taken only after the service answered.
FbResult<void> declare_upload(const FbContext& context, const UpJob& job, std::stop_token stop = {});

// Gives each file of `stored` its target from the reply, or fails with
// "upload_mismatch" and changes no file.
FbResult<void> declare_mismatch_check(UpJob& stored, const std::vector<Upload>& targets);

}  // namespace qn::fb
