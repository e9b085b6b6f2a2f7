#pragma once
// The desktop framework's own operations that the page may call
// ("plugin:<module>|<op>"), each checked against the permission grant.
#include "platform/host.h"

namespace qn::app {

// True for names of the form "plugin:<module>|<op>".
bool is_framework_op(const std::string& name);

// Checks the grant and runs the operation on the main thread; answers once.
void run_framework_op(platform::CommandRequest request, platform::Responder respond);

}  // namespace qn::app
