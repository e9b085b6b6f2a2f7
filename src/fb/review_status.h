#pragma once
// The exchange's switch on this computer, one snapshot of everything the
// review store knows, and the notice shown once before the first send.
// Short reads and one small file change each: they answer on the main thread.
#include <optional>

#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

// fb_online: without `on` the state as the preferences give it (off also
// clears the online flag); with it the switch, saved and logged only when
// it changes. Switching on neither sets the flag nor wakes the engine:
// activation does both.
FbResult<base::json::Value> online_reply(FbState* state, std::optional<bool> on);

// fb_status: {me, links, threads, saved_at, queue, registry, stub}; files
// that cannot be read answer as empty.
FbResult<base::json::Value> status_reply(const FbState* state);

// fb_notice_needed: whether the notice was never acknowledged here.
FbResult<bool> notice_needed_reply(const FbState* state);
// fb_notice_ack: the acknowledgement's time kept once; "disk:io" when the
// preferences could not be read or saved, so that the notice still shows.
FbResult<base::json::Value> notice_ack_reply(const FbState* state);

}  // namespace qn::fb
