#pragma once
// The two commands of the upload channel that read the request itself: how
// this call's body arrived, and the chunks. A body on the command scheme is
// bytes ("raw"); a script message carries only JSON ("json"), where bytes
// arrive as an array of numbers and no header comes along.
#include <string>

#include "platform/host.h"

namespace qn::app {

inline constexpr std::string_view upload_id_header = "x-upload-id";

// `upload_channel` — main thread. "raw" or "json".
platform::CommandReply upload_channel(const platform::CommandRequest& request);

// `upload_chunk` — task. The bytes are checked first, then the id from the
// header "x-upload-id" (any letter case; "" unless visible ASCII or tab).
platform::CommandReply upload_chunk_command(const platform::CommandRequest& request);

// The value of the header `name`, found in any letter case, when all its
// bytes are visible ASCII or tab; "" otherwise.
std::string visible_header(const platform::CommandRequest& request, std::string_view name);

}  // namespace qn::app
