#pragma once
// One attempt to send a queued message: the command's first try and every
// later one of the engine go through here, all with the job's one
// idempotency key, so the service keeps a message once however often it is
// tried.
#include <stop_token>
#include <string_view>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

inline constexpr std::string_view kMessagesRoute = "/v1/fb/threads/{id}/messages";

// The service's answer, after the job left the journal and "msg-sent" went
// out; or the error: "not_found" when no job has this id (nothing sent), a
// transient one counted in `fails`, any other one marking the job stuck
// with "msg-fail".
FbResult<base::json::Value> run_msg_job(const FbContext& context, std::string_view job_id, std::stop_token stop = {});

}  // namespace qn::fb
