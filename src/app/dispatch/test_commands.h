#pragma once
// Commands that exist only with --automation, for the end-to-end tests of the
// command channel itself.
#include "platform/host.h"

namespace qn::app {

// Answers the size and SHA-256 of the raw body and of the argument text, so
// that a test can tell a truncated or altered payload from a whole one.
platform::CommandReply test_echo(const platform::CommandRequest& request);

}  // namespace qn::app
