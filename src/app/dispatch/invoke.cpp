/*
 * Takes each incoming command, marks it as the running one and passes it either to the framework
 * operations or to the command table. Exceptions that escape both are turned into a rejection
 * here, so they do not reach the caller.
 */
#include "app/dispatch/invoke.h"

#include <exception>

#include "app/dispatch/body_roads.h"
#include "app/dispatch/command_table.h"
#include "app/dispatch/current_command.h"
#include "app/dispatch/dispatch.h"
#include "app/desktop/framework_ops.h"
#include "app/dispatch/reply.h"
#include "base/runtime.h"

namespace qn::app {

namespace {

InvokeOptions g_options;

}  // namespace

void set_invoke_options(InvokeOptions options) { g_options = options; }
InvokeOptions invoke_options() { return g_options; }

bool invoke_hook_with(const CommandTable& table, platform::CommandRequest request, platform::Responder respond) {
    // A main-thread body runs inside this mark, so a stalled one is named.
    CommandMark mark(request.name, CommandClock::now());
    try {
        take_body_as_args(request);
        // Framework operations are tried first, so a table entry with the same name would never
        // run.
        if (is_framework_op(request.name)) {
            run_framework_op(std::move(request), std::move(respond));
            return true;
        }
        // A task command is only started here, so the mark times its hand-over and not its run.
        return dispatch_command(table, std::move(request), std::move(respond), base::Runtime::global());
    } catch (const std::exception& e) {
        if (respond) respond(reject_text(e.what()));
    } catch (...) {
        if (respond) respond(reject_text("command failed"));
    }
    return true;
}

void invoke_hook(platform::CommandRequest request, platform::Responder respond) {
    invoke_hook_with(command_table(g_options.automation), std::move(request), std::move(respond));
}

}  // namespace qn::app
