/*
 * Starts the application, blocks while the window host runs, and returns its exit code. The
 * configuration is built on a thread with a large stack, then edited while it is still mutable:
 * script policy, isolation headers and browser arguments. install_app_context then takes it over,
 * and the rest reads the constant reference it returns. Shared states are registered before the
 * host starts, because app_setup looks up Jobs among them. After the host returns, the watchdog,
 * the action log and the runtime are wound down in that order.
 */
#include "app/run_app.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "app/abort.h"
#include "app/dispatch.h"
#include "app/invoke.h"
#include "app/jobs.h"
#include "app/isolation.h"
#include "app/navguard.h"
#include "app/records.h"
#include "app/startup.h"
#include "app/watchdog.h"
#include "app/window_events.h"
#include "app/window_state.h"
#include "base/big_stack.h"
#include "base/runtime.h"
#include "config/app_context.h"
#include "config/asset_serving.h"
#include "config/assets.h"
#include "platform/gpu_adapters.h"
#include "platform/host.h"
#include "support/actionlog.h"

namespace qn::app {

namespace {

// The error text in run_app spells this size out as 8MiB, so the two have to change together.
constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

// Starts at index 1 because index 0 conventionally holds the program name. Only a whole argument
// matches: "--automation=1" does not count as "--automation".
bool has_flag(std::span<char*> args, std::string_view flag) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != nullptr && flag == args[i]) return true;
    }
    return false;
}

// The script policy gets 'wasm-unsafe-eval' when the render engine may run.
void edit_policy(config::AppContext& context, const StartupEnv& env) {
    // An unset preference counts as off. The policy is edited when either this preference or the
    // bench flag asks for it.
    const bool render = read_engine_prefs().render.value_or(false);
    if (!render && !bench_wasm_flag(env)) return;
    auto& csp = context.security.csp;
    if (!csp) return;
    // The policy is a variant, either one text or a map, and is changed in place in whichever form
    // it holds.
    if (auto* text = std::get_if<std::string>(&csp->policy)) {
        *text = csp_text_with_wasm(*text);
    } else if (auto* map = std::get_if<CspMap>(&csp->policy)) {
        csp_map_with_wasm(*map);
    }
}

// Without a chosen embedder policy the headers stay as configured. This has to run before run_app
// copies the headers into the serve_page callback, or pages would go out without the change.
void decide_isolation(config::AppContext& context, const StartupEnv& env) {
    auto embedder = choose_embedder_policy(env, read_engine_prefs().isolation.value_or(false));
    if (embedder) {
        context.security.headers = with_isolation_headers(context.security.headers, *embedder);
    }
}

// The adapter listing and the stored preference are passed as callables, so nothing is queried
// here unless choose_gpu_switch calls them.
std::string browser_args(const StartupEnv& env) {
    auto gpu_switch = choose_gpu_switch(env, platform::list_gpu_adapters, [] { return read_gpu_prefs().pref; });
    return assemble_browser_args(gpu_switch, read_engine_prefs().canvas.value_or(false));
}

platform::WindowDescription window_of(const config::WindowConfig& w) {
    platform::WindowDescription d;
    d.label = w.label;
    d.url = w.url;
    d.title = w.title;
    // The casts to int cut off any fraction, and a minimum that is not configured becomes 0.
    d.width = static_cast<int>(w.width);
    d.height = static_cast<int>(w.height);
    d.min_width = static_cast<int>(w.min_width.value_or(0));
    d.min_height = static_cast<int>(w.min_height.value_or(0));
    d.decorations = w.decorations;
    d.resizable = w.resizable;
    d.visible = w.visible;
    d.focus = w.focus;
    d.maximized = w.maximized;
    d.fullscreen = w.fullscreen;
    d.always_on_top = w.always_on_top;
    d.skip_taskbar = w.skip_taskbar;
    d.drag_drop_enabled = w.drag_drop_enabled;
    // For the main window this carries the arguments that run_app assembled and stored in the
    // configuration before installing it.
    d.browser_args = w.additional_browser_args.value_or("");
    return d;
}

std::string policy_text(const config::AppContext& context) {
    if (!context.security.csp) return {};
    return context.security.csp->text();
}

// Carries the asset answer over into the platform's response type. The strings are moved because
// `asset` is a local that ends here.
platform::SchemeResponse serve_page(const config::AssetTable& table, const std::string& csp,
                                    const std::map<std::string, std::string>& headers,
                                    const platform::SchemeRequest& request) {
    config::AssetResponse asset = config::serve_asset(table, request.path, csp, headers);
    platform::SchemeResponse response;
    response.status = asset.status;
    response.content_type = std::move(asset.content_type);
    response.body = std::move(asset.body);
    response.headers = std::move(asset.headers);
    return response;
}

// The shared states, in their order; the others join with their subsystems.
void register_states() {
    shared_states().put(std::make_shared<Aborts>());
    shared_states().put(std::make_shared<Jobs>());
}

// Null until app_setup has run, which is why run_app tests it before stopping the watchdog.
std::unique_ptr<Watchdog> g_watchdog;

// Runs once the window exists.
void app_setup(const std::string& version) {
    auto folder = engine_prefs_dir();
    support::ActionLog::OpenOptions log_options;
    log_options.version = version;
    // The log is opened before the watchdog starts, because the watchdog's sinks append to it and
    // flush it. Without a preferences folder an empty path is passed.
    support::actionlog_open(folder.value_or(std::filesystem::path()), log_options);

    WatchdogSetup watchdog;
    // Dereferences the lookup directly, so register_states must already have put Jobs in place.
    watchdog.context = live_hang_context(*shared_states().find<Jobs>());
    watchdog.sinks.action_log = [](const HangLogEntry& entry) {
        support::actionlog_append(entry.area, entry.kind, entry.name, entry.detail, entry.ok);
    };
    watchdog.sinks.flush = [] { support::actionlog_flush(); };
    g_watchdog = start_watchdog(std::move(watchdog));
    set_crash_stage(stage_running);
}

// Gives nullopt when there is no preferences folder; run_app then skips loading a saved window
// state.
std::optional<std::filesystem::path> window_state_path() {
    auto folder = engine_prefs_dir();
    if (!folder) return std::nullopt;
    return *folder / std::string(window_state_file);
}

}  // namespace

int run_app(std::span<char*> args) {
    // The optional starts empty because the result is made inside the lambda on the other thread.
    // Capturing it by reference works since run_with_stack joins that thread before returning.
    std::optional<base::Result<config::AppContext>> built;
    auto ran = base::run_with_stack(config_stack_bytes,
                                    [&] { built.emplace(config::build_app_context(config::embedded_assets())); });
    if (!ran) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", ran.error().message.c_str());
        return 101;
    }
    if (!built || !*built) {
        std::fprintf(stderr, "the generated configuration panicked during creation: %s\n",
                     built ? (*built).error().message.c_str() : "no configuration");
        return 101;
    }
    config::AppContext& context = **built;
    set_configured_identifier(context.identity.identifier);

    const StartupEnv env = StartupEnv::from_process();
    edit_policy(context, env);
    decide_isolation(context, env);
    std::string arguments = browser_args(env);
    set_effective_browser_args(arguments);
    // Has to happen before install_app_context, as the installed configuration is only reachable
    // as const.
    if (auto* main = context.main_window()) main->additional_browser_args = arguments;

    const bool automation = has_flag(args, "--automation");
    set_invoke_options(InvokeOptions{automation});
    base::Runtime& runtime = base::Runtime::global();
    // `context` is moved from here, so everything below must read `fixed`.
    const config::AppContext& fixed = install_app_context(std::move(context));

    register_states();

    platform::HostConfig host;
    host.application_id = fixed.identity.identifier;
    if (const auto* main = fixed.main_window()) host.window = window_of(*main);
    const auto state_file = window_state_path();
    set_window_state_path(state_file);
    if (state_file) {
        // The saved state is laid over the configured window, so host.window and its label must be
        // filled in first.
        if (auto saved = load_window_state(*state_file, host.window.label)) {
            host.window = apply_window_state(host.window, *saved);
        }
    }
    host.on_window_event = window_event_hook;
    host.on_setup = [version = fixed.identity.version] { app_setup(version); };
    host.automation = automation;
    host.offload = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
    // The callback owns its copies of the policy text and headers, taken once here, so requests do
    // not depend on locals of run_app. Missing headers become an empty map.
    host.serve_page = [table = fixed.assets, csp = policy_text(fixed),
                       headers = fixed.security.headers.value_or(std::map<std::string, std::string>{})](
                          const platform::SchemeRequest& request) { return serve_page(*table, csp, headers, request); };
    host.on_command = invoke_hook;
    host.allow_navigation = [](const std::string& url) { return navigation_guard("main", url); };
    int code = platform::run_host(std::move(host));
    // The exit flag goes up before anything is torn down. The watchdog is stopped before the
    // flush, so that entries it appended until then are written out too, and the runtime gets up
    // to three seconds to finish.
    app_exiting.store(true);
    if (g_watchdog) g_watchdog->stop();
    support::actionlog_flush();
    runtime.shutdown(std::chrono::seconds(3));
    return code;
}

}  // namespace qn::app
