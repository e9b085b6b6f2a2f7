#pragma once
// Turning an answer handed in for sending into one queued upload job of kind
// "answer": its few checks, the description of every file, the account's
// answer quota, the append to journal.json under the store lock and the
// engine's wake-up. The engine declares, uploads and commits it later.
#include <string>

#include "fb/api/fb_error.h"
#include "fb/frame.h"
#include "fb/version_rules.h"

namespace qn::fb {

// `fb_send_answer` {req}: the new job's id once it is in the journal and the
// engine was woken. "net:other" without a state; "bad_request" without files
// or for a version id not above 0; the file's own error ("local:changed");
// "too_large" with {"limit_bytes", "size_bytes"} when the files together pass
// the cached profile's `answer_bytes` (equal passes); "disk:io" when the
// journal cannot be read or saved. On every failure the journal is as it
// was and the engine is not woken.
FbResult<std::string> build_answer_job(const FbState* state, SendAnswer req);

}  // namespace qn::fb
