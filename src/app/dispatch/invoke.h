#pragma once
// Entry of every call from the page: marks the call as the current command
// for as long as its dispatch lasts, then sends framework operations
// ("plugin:<module>|<op>") to their grant check and program commands to the
// dispatcher.
#include "app/dispatch/dispatch.h"
#include "platform/host.h"

namespace qn::app {

struct InvokeOptions {
    bool automation = false;  // end-to-end test commands are known only then
};

void set_invoke_options(InvokeOptions options);
InvokeOptions invoke_options();

// Answers exactly once; never throws. False only for an unknown name.
bool invoke_hook_with(const CommandTable& table, platform::CommandRequest request, platform::Responder respond);
void invoke_hook(platform::CommandRequest request, platform::Responder respond);

}  // namespace qn::app
