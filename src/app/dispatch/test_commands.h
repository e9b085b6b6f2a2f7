#pragma once
// Commands that exist only with --automation, for the end-to-end tests of the
// command channel itself and the floors its benchmark compares against.
#include <filesystem>

#include "platform/host.h"

namespace qn::app {

// Answers the size and SHA-256 of the raw body and of the argument text, so
// that a test can tell a truncated or altered payload from a whole one.
platform::CommandReply test_echo(const platform::CommandRequest& request);

// Takes the raw body and answers its size: the cost of the road alone.
platform::CommandReply test_sink(const platform::CommandRequest& request);

// Writes the raw body to `folder`/.bench-plain.json the plain way (write,
// fsync, rename, no guard and no folder sync) and answers {bytes, writeMs}.
platform::CommandReply test_plain_write(const platform::CommandRequest& request, const std::filesystem::path& folder);

}  // namespace qn::app
