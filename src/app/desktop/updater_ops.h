#pragma once
// The self-updater's operations ("plugin:updater|check", "download",
// "download_and_install", "install"), answered later from the blocking pool.
#include <string_view>

#include "base/json_fwd.h"
#include "platform/host.h"

namespace qn::app {

bool is_updater_op(std::string_view operation);

// `args` holds `channel` (a number the page chose) for the download events,
// sent as "updater-download-{channel}": {"event": "Started", "data":
// {"contentLength"}}, {"event": "Progress", "data": {"chunkLength"}} and
// {"event": "Finished"}.
void run_updater_op(std::string_view operation, const base::json::Value& args, platform::Responder respond);

}  // namespace qn::app
