#pragma once
// Bringing the exchange online from the interface: the profile fetched into
// the cache with the online flag set (so the engine polls the inbox), and
// an inbox poll on demand.
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/frame.h"

namespace qn::fb {

// fb_activate: the profile, with `email_local` when the service has no
// e-mail and the cached profile had one. "fb_disabled" clears the online
// flag; any other failure after the flag was set wakes the engine.
FbResult<base::json::Value> activate_reply(FbState* state, const KeySource& key = account_key_source());

// fb_inbox: {server_time, threads}; the registry's expiry facts follow the
// poll and the engine is woken.
FbResult<base::json::Value> inbox_reply(FbState* state, const KeySource& key = account_key_source());

}  // namespace qn::fb
