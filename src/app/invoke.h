#pragma once
// Entry of every call from the page: framework operations go to their grant
// check, program commands to the command table.
#include "platform/host.h"

namespace qn::app {

struct InvokeOptions {
    bool automation = false;  // end-to-end test commands are known only then
};

void set_invoke_options(InvokeOptions options);

// Answers exactly once; never throws.
void invoke_hook(platform::CommandRequest request, platform::Responder respond);

}  // namespace qn::app
