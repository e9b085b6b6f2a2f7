/*
 * Routes each call from the page to the code that answers it and turns exceptions into error
 * replies. A framework operation is handed over at once with its responder. Another name is looked
 * up in the command table, with the automation option as part of the lookup, and its body then
 * runs on the main thread or as a runtime task, as the entry says.
 */
#include "app/invoke.h"

#include <exception>

#include "app/command_table.h"
#include "app/framework_ops.h"
#include "base/json.h"
#include "base/runtime.h"
#include "platform/main_thread.h"

namespace qn::app {

namespace {

// Read without a lock on each table lookup, so it has to be set before calls arrive.
InvokeOptions g_options;

platform::CommandReply error_reply(const std::string& text) {
    // Written as a JSON string, so quotes and line breaks in the message are escaped.
    return {false, base::json::write(base::json::Value(text)), {}};
}

// Runs a body and turns anything it throws into its error reply.
platform::CommandReply guarded(const CommandSpec& spec, const platform::CommandRequest& request) {
    try {
        return spec.body(request);
    } catch (const std::exception& e) {
        return error_reply(e.what());
    } catch (...) {
        return error_reply("command " + std::string(spec.name) + " failed");
    }
}

}  // namespace

void set_invoke_options(InvokeOptions options) { g_options = options; }

void invoke_hook(platform::CommandRequest request, platform::Responder respond) {
    try {
        if (is_framework_op(request.name)) {
            run_framework_op(std::move(request), std::move(respond));
            return;
        }
        const CommandSpec* spec = find_command(request.name, g_options.automation);
        if (spec == nullptr) {
            respond(error_reply("Command " + request.name + " not found"));
            return;
        }
        // Holds the table entry by pointer, so the entry must stay in place until the body has
        // run.
        auto run = [spec, request = std::move(request), respond = std::move(respond)] {
            respond(guarded(*spec, request));
        };
        if (spec->thread == CommandThread::main) {
            platform::run_on_main(std::move(run));
        } else {
            base::Runtime::global().spawn(std::move(run));
        }
    } catch (const std::exception& e) {
        respond(error_reply(e.what()));
    } catch (...) {
        respond(error_reply("command failed"));
    }
}

}  // namespace qn::app
