// The Blender commands: the bridge call and the add-on file, the search for
// Blender and the .blend previews. Everything that waits on a socket or on
// Blender runs on the blocking pool; only the chosen path is set on the
// main thread.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch/command_table_parts.h"
#include "desktop/blend.h"
#include "desktop/bridge.h"
#include "platform/process_info.h"
#include "storage/storage.h"

namespace qn::app {

namespace {

// Carries the page's Blender commands to the desktop functions. A bridge call picks its port, runs
// as a pool job and has its outcome turned into either a reply or an error object, while the other
// commands answer through the usual results. blend_set_path, blend_status and blend_preview share
// one BlendState; the last two hand a pointer to it to their pool jobs, so it must outlive them.
struct BridgeCallArgs {
    std::optional<std::uint16_t> port;
    std::string type;
    base::json::Value params;
    static constexpr auto fields = std::tuple{arg("port", &BridgeCallArgs::port), arg("type", &BridgeCallArgs::type),
                                              arg("params", &BridgeCallArgs::params)};
};

struct BlendPathArgs {
    std::optional<std::string> path;
    static constexpr auto fields = std::tuple{arg("path", &BlendPathArgs::path)};
};

struct BlendPreviewArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &BlendPreviewArgs::path)};
};

// A refusal by the add-on is a success; a failure rejects with {kind, message}.
using BridgeCommandOutcome = std::expected<desktop::BridgeReply, base::json::Value>;

base::json::Value error_object(std::string_view kind, std::string_view message) {
    base::json::Value error = base::json::Value::object();
    error["kind"] = std::string(kind);
    error["message"] = std::string(message);
    return error;
}

// Taken by value so that the reply can be moved out instead of copied. Only the error side is
// rebuilt, as a JSON object.
BridgeCommandOutcome bridge_outcome(desktop::BridgeOutcome outcome) {
    if (!outcome) return std::unexpected(error_object(outcome.error().kind, outcome.error().message));
    return std::move(*outcome);
}

void bridge_call_later(BridgeCallArgs args, std::function<void(BridgeCommandOutcome)> done) {
    // A missing port and port 0 both mean the default; 9000 is used as given. The dereference is
    // reached only with a non-zero value, so the optional is set there.
    const std::uint16_t port = args.port.value_or(0) == 0 ? desktop::kDefaultBridgePort : *args.port;
    // done is copied, not moved, because it is needed again below if the pool refuses the job. The
    // port is worked out earlier, since args is moved away here.
    auto task = [done, port, args = std::move(args)] {
        // An exception from the call is turned into an "io" error here, so the caller still gets
        // an answer.
        try {
            done(bridge_outcome(desktop::bridge_call(port, args.type, args.params)));
        } catch (const std::exception& e) {
            done(std::unexpected(error_object("io", std::string("поток моста не отработал: ") + e.what())));
        } catch (...) {
            done(std::unexpected(error_object("io", "поток моста не отработал: unknown exception")));
        }
    };
    // A refused job never runs and so cannot answer; the caller is answered from here instead.
    if (!base::Runtime::global().spawn_blocking(std::move(task))) {
        done(std::unexpected(error_object("io", "поток моста не отработал: task was cancelled")));
    }
}

desktop::BlendEnv blend_env() {
    desktop::BlendEnv env;
    // Given as a function, so the root is read when the Blender code asks for it and not when the
    // environment is built.
    env.storage_root = [] { return storage::read_storage_root(); };
    return env;
}

// The folder that holds the executable: /opt/qn/bin/app gives /opt/qn/bin. A failure to find the
// executable is passed on.
base::Result<std::filesystem::path> resource_dir() {
    auto exe = platform::executable_path();
    if (!exe) return std::unexpected(exe.error());
    return exe->parent_path();
}

}  // namespace

void add_blender_commands(CommandTable& table) {
    // Spelled out by hand because this command fails with a JSON object, so the runner has to be
    // told BridgeCommandOutcome as its outcome type.
    table.add(CommandSpec{"blender_bridge_call", CommandThread::task,
                          detail::later_runner<BridgeCallArgs, desktop::BridgeReply, decltype(&bridge_call_later),
                                               BridgeCommandOutcome>(&bridge_call_later, Roads<BridgeCallArgs>{})});
    table.add(task_command<NoArgs>("blender_addon_source", [] { return desktop::blender_addon_source(resource_dir()); }));
    table.add(main_command<BlendPathArgs>("blend_set_path", [](const BlendPathArgs& args, const CommandContext& c) {
        desktop::blend_set_path(state_of<desktop::BlendState>(c), args.path);
        return base::Result<void>();
    }));
    table.add(task_command_later<NoArgs, desktop::BlenderInfo>(
        "blend_status", [](NoArgs, const CommandContext& c, Completion<desktop::BlenderInfo> done) {
            // The job outlives this call, so it captures a pointer to the state and not the
            // context reference.
            on_blocking_pool<desktop::BlenderInfo>(std::move(done), [state = &state_of<desktop::BlendState>(c)] {
                return desktop::blend_status(*state, blend_env());
            });
        }));
    table.add(task_command_later<BlendPreviewArgs, desktop::BlendPreview>(
        "blend_preview", [](BlendPreviewArgs args, const CommandContext& c, Completion<desktop::BlendPreview> done) {
            // The path is moved into the job, because args is gone once this lambda returns.
            on_blocking_pool<desktop::BlendPreview>(std::move(done), [state = &state_of<desktop::BlendState>(c),
                                                                      path = std::move(args.path)] {
                return desktop::blend_preview(*state, blend_env(), path);
            });
        }));
}

}  // namespace qn::app
