#include "app/lifecycle/run_app.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "ai/image/ort.h"
#include "agg/old_keys.h"
#include "app/dispatch/abort.h"
#include "app/desktop/assetproto.h"
#include "app/dispatch/dispatch.h"
#include "app/desktop/droppaths.h"
#include "app/dispatch/invoke.h"
#include "app/dispatch/image_pool.h"
#include "app/dispatch/jobs.h"
#include "app/dispatch/paid_jobs.h"
#include "app/dispatch/save_lane.h"
#include "app/lifecycle/isolation.h"
#include "app/lifecycle/navguard.h"
#include "app/desktop/opener.h"
#include "app/lifecycle/page_recovery.h"
#include "app/lifecycle/panic_hook.h"
#include "app/machine/cpuinfo.h"
#include "app/lifecycle/records.h"
#include "app/lifecycle/restart.h"
#include "app/lifecycle/shutdown.h"
#include "app/lifecycle/single_instance.h"
#include "app/lifecycle/startup.h"
#include "app/lifecycle/telemetry_setup.h"
#include "app/lifecycle/tray.h"
#include "app/dispatch/waiting.h"
#include "app/lifecycle/watchdog.h"
#include "app/lifecycle/window_events.h"
#include "app/lifecycle/window_state.h"
#include "app/lifecycle/window_theme.h"
#include "base/big_stack.h"
#include "desktop/blend.h"
#include "base/runtime.h"
#include "base/startup_marks.h"
#include "config/app_context.h"
#include "config/asset_serving.h"
#include "config/assets.h"
#include "desktop/fonts.h"
#include "desktop/rec.h"
#include "fb/api/account_key.h"
#include "fb/engine/engine_task.h"
#include "fb/engine_hooks.h"
#include "fb/folder_move.h"
#include "fb/frame.h"
#include "fb/staging.h"
#include "fb/store/journal.h"
#include "fb/store/prefs.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "fb/video_preparation.h"
#include "gpuexport/export_finish.h"
#include "files/asset_scope.h"
#include "platform/gpu_adapters.h"
#include "platform/host.h"
#include "platform/main_thread.h"
#include "platform/session_end.h"
#include "platform/single_instance.h"
#include "platform/window.h"
#include "net/netlog.h"
#include "net/proxy.h"
#include "media/encoder/ffmpeg_state.h"
#include "ai/llama_server.h"
#include "ai/tool_test_catalog.h"
#include "models/model_test_catalog.h"
#include "media/encoder/media_env.h"
#include "media/encoder/job_runner.h"
#include "media/encoder/job_progress.h"
#include "media/export/export_command.h"
#include "media/export/review_render.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "platform/process_info.h"
#include "platform/desktop_proxy.h"
#include "net/service_call.h"
#include "net/service_host.h"
#include "storage/device_lock.h"
#include "storage/env.h"
#include "storage/storage.h"
#include "storage/sync.h"
#include "support/actionlog.h"
#include "support/legal.h"
#include "support/legal_send.h"
#include "support/support_rules.h"
#include "support/crash.h"
#include "support/diag.h"
#include "support/telemetry.h"

namespace qn::app {

namespace {

constexpr std::size_t config_stack_bytes = 8 * 1024 * 1024;

bool has_flag(std::span<char*> args, std::string_view flag) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] != nullptr && flag == args[i]) return true;
    }
    return false;
}

// The script policy gets 'wasm-unsafe-eval' when the render engine may run.
void edit_policy(config::AppContext& context, const StartupEnv& env) {
    const bool render = read_engine_prefs().render.value_or(false);
    if (!render && !bench_wasm_flag(env)) return;
    auto& csp = context.security.csp;
    if (!csp) return;
    if (auto* text = std::get_if<std::string>(&csp->policy)) {
        *text = csp_text_with_wasm(*text);
    } else if (auto* map = std::get_if<CspMap>(&csp->policy)) {
        csp_map_with_wasm(*map);
    }
}

void decide_isolation(config::AppContext& context, const StartupEnv& env) {
    auto embedder = choose_embedder_policy(env, read_engine_prefs().isolation.value_or(false));
    if (embedder) {
        context.security.headers = with_isolation_headers(context.security.headers, *embedder);
    }
}

std::string browser_args(const StartupEnv& env) {
    auto gpu_switch = choose_gpu_switch(env, app::list_gpu_adapters, [] { return read_gpu_prefs().pref; });
    return assemble_browser_args(gpu_switch, read_engine_prefs().canvas.value_or(false));
}

platform::WindowDescription window_of(const config::WindowConfig& w) {
    platform::WindowDescription d;
    d.label = w.label;
    d.url = w.url;
    d.title = w.title;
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
    d.browser_args = w.additional_browser_args.value_or("");
    return d;
}

std::string policy_text(const config::AppContext& context) {
    if (!context.security.csp) return {};
    return context.security.csp->text();
}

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

// Ends the language-model monitor at shut-down.
std::stop_source& llama_monitor_stop() {
    static std::stop_source stop;
    return stop;
}

// The shared states, in their order; the others join with their subsystems.
void register_states() {
    shared_states().put(std::make_shared<storage::SyncState>());
    shared_states().put(std::make_shared<media::FfmpegState>());
    shared_states().put(std::make_shared<Aborts>());
    shared_states().put(std::make_shared<Jobs>());
    shared_states().put(std::make_shared<gpuexport::GpuExportState>());
    shared_states().put(std::make_shared<desktop::RecState>());
    shared_states().put(std::make_shared<desktop::BlendState>());
    shared_states().put(std::make_shared<ai::LlamaState>());
}


std::optional<std::filesystem::path> storage_root_path() {
    auto root = storage::read_storage_root();
    if (!root) return std::nullopt;
    return std::filesystem::path(*root);
}

// What the storage commands need from above them: the settings folder, the
// action log and the asset scope.
void wire_storage() {
    storage::StorageEnv& env = storage::storage_env();
    env.settings_dir = [] { return engine_prefs_dir(); };
    env.log = [](std::string_view area, std::string_view kind, std::string_view name,
                 std::optional<std::string_view> detail, std::optional<bool> ok) {
        support::actionlog_append(area, kind, name, detail, ok);
    };
    env.allow_scope = [](const std::filesystem::path&) -> base::Result<void> {
        asset_scope().set_storage_root(storage_root_path);
        return {};
    };
}

// The files commands reach the asset scope through these.
void wire_files() {
    files::AssetScopeHooks& hooks = files::asset_scope_hooks();
    hooks.allows = [](const std::filesystem::path& resolved) { return asset_scope().allows(resolved); };
    hooks.allow_file = [](const std::filesystem::path& file) { (void)asset_scope().allow_file(file); };
}

std::optional<std::filesystem::path> under(std::optional<std::filesystem::path> folder, const std::string& name) {
    if (!folder) return std::nullopt;
    return *folder / name;
}

std::optional<std::filesystem::path> executable_file() {
    auto exe = platform::executable_path();
    if (!exe) return std::nullopt;
    return *exe;
}

// One private folder for the encoder tool's temporary files, made on first
// use and again when something removed it.
base::Result<std::filesystem::path> encoder_temp_dir(const std::string& identifier) {
    struct Made {
        std::mutex mutex;
        std::optional<std::filesystem::path> folder;
    };
    // Never destroyed: a blocking task that outlives main (a trial encode,
    // detached at the end) may still ask for the folder.
    static Made& made = *new Made;
    std::lock_guard lock(made.mutex);
    std::error_code error;
    if (made.folder && std::filesystem::is_directory(std::filesystem::symlink_status(*made.folder, error))) {
        return *made.folder;
    }
    auto folder = media::make_private_temp_dir(platform::user_runtime_dir(), identifier);
    if (folder) made.folder = *folder;
    return folder;
}

// Where the encoder tool finds its folders, the storage root and the page.
void wire_media(const std::string& identifier) {
    media::MediaEnv& env = media::media_env();
    env.local_data_dir = [identifier] { return under(platform::user_data_dir(), identifier); };
    env.roaming_data_dir = [identifier] { return under(platform::user_config_dir(), identifier); };
    env.executable = executable_file;
    env.resource_dir = [identifier]() -> std::optional<std::filesystem::path> {
        auto exe = executable_file();
        if (!exe) return std::nullopt;
        return (exe->parent_path() / ".." / "share" / identifier).lexically_normal();
    };
    env.storage_root = storage_root_path;
    env.temp_dir = [identifier] { return encoder_temp_dir(identifier); };
    env.emit = platform::emit_to_page;
}

// The review engine's way to the export code, stored before it resumes.
// Waking it waits for the engine itself.
void setup_review_hooks() {
    auto ffmpeg = shared_states().shared<media::FfmpegState>();
    fb::store_engine_hooks(fb::EngineHooks{
        [ffmpeg](const std::string& job, const fb::Prep& prep) {
            return media::review_montage_render(media::media_env(), *ffmpeg, job, prep);
        },
        [] {
            if (fb::FbState* state = fb::fb_state()) fb::start_or_wake_engine(*state);
        },
        [](const std::string& key) { return media::latest_progress_ratio(key); },
        [] { return media::exports_busy(); },
        [ffmpeg](const std::string& key) { media::ffmpeg_cancel(*ffmpeg, media::FfmpegCancelArgs{key}); },
    });
}

// The review store under the user data folder: kept for the review code,
// made, and its journal loaded once, which gives malformed idempotency keys
// fresh ones. Without a data folder the store stays closed. The load reads
// and may write the disk, so it runs on the blocking pool, under the store
// lock like every other change. The review commands' state exists only once
// the folder is made; until then (and for good when it cannot be made) they
// answer that the store is not there.
void setup_review_store(const std::string& identifier) {
    auto data = platform::user_data_dir();
    if (!data) return;
    const std::filesystem::path folder = fb::review_store_dir(*data, identifier);
    fb::set_review_store_root(folder);
    (void)base::Runtime::global().spawn_blocking([folder] {
        if (auto made = fb::create_review_store(folder); !made) {
            std::fprintf(stderr, "review store folder not made: %s\n", made.error().message.c_str());
        } else {
            fb::create_fb_state(folder, platform::emit_to_page);
        }
        bool pending = false;
        bool moving = false;
        {
            auto guard = fb::lock_review_store();
            auto journal = fb::load_journal(folder);
            pending = journal && !journal->empty();
            auto prefs = fb::load_prefs(folder);
            moving = prefs && prefs->moving.has_value();
            (void)fb::sweep_review_tmp(folder);
        }
        // Work left from the last run resumes without waiting for a command.
        if (fb::FbState* state = fb::fb_state()) {
            if (moving) {
                support::actionlog_append("review", "cmd", "fb.folder.resume");
                fb::spawn_folder_move(state);
            }
            if (pending) {
                support::actionlog_append("review", "net", "fb.resume");
                fb::wake_engine();
            }
        }
    });
}

std::unique_ptr<Watchdog> g_watchdog;

inline constexpr std::string_view autostart_flag = "--autostart";

// What the setup step needs of the start.
struct SetupInput {
    std::string version;
    std::string application_id;
    std::vector<std::string> args;
};

// Set by the setup step; an end of the session before it only ends the program.
std::atomic<bool> g_session_hook{false};

// Watched from the start, so that an early SIGTERM still ends with code 0.
void watch_session(const std::string& id) {
    platform::watch_session_end(id, [] {
        if (g_session_hook.load()) return session_end();
        support::set_crash_stage(support::stage_session_end);
        platform::exit_host(0);
    });
}

// The page's message channel and key filter reach these once setup added them.
std::function<void(const platform::WebMessage&)> g_web_message;
std::function<bool(const platform::KeyDown&)> g_key_filter;

bool has_exact_arg(const std::vector<std::string>& args, std::string_view flag) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == flag) return true;
    }
    return false;
}

// The network client takes the desktop's proxies and the service host of
// service.json; refused navigations and failed service calls go to the
// network journal and the action log.
void wire_network() {
    // A small file read once, before any service call.
    net::load_service_host_file(engine_prefs_dir());
    net::set_system_proxy_source([]() -> std::optional<net::SystemProxy> {
        auto desktop = platform::desktop_proxy();
        if (!desktop) return std::nullopt;
        return net::SystemProxy{desktop->server, desktop->autoconfig_url, desktop->ignore_hosts};
    });
    set_navigation_refusal_sink([](const std::string& line) { net::netlog_push(line); });
    net::set_net_fail_sink([](std::string_view detail) {
        support::actionlog_append("app", "net", "net.fail", detail, false);
    });
}

// The telemetry files and the action log share the settings folder; the
// log's "app.start" tells whether the previous run left a crash record.
void setup_action_log(const SetupInput& in) {
    auto folder = engine_prefs_dir();
    support::set_telemetry_settings_folder(folder);
    support::ActionLog::OpenOptions log_options;
    log_options.version = in.version;
    log_options.crashed = support::crash_record_waiting();
    support::actionlog_open(folder.value_or(std::filesystem::path()), log_options);
}

// The support requests read the key, keep their files under the local data
// folder, tell every window of a download's progress and stop when the
// runtime does.
void wire_support(const std::string& identifier) {
    support::SupportHooks hooks;
    hooks.account_key = stored_account_key;
    hooks.local_data_dir = [identifier] { return under(platform::user_data_dir(), identifier); };
    hooks.emit = platform::emit_to_page;
    hooks.stop = base::Runtime::global().stop_token();
    support::set_support_hooks(std::move(hooks));
}

// The consent state, from legal.json beside the action log, before the
// telemetry thread asks it; its delivery reads the account key of the
// review's store and tells every window.
void setup_consent() {
    support::LegalSendHooks hooks;
    hooks.account_key = stored_account_key;
    hooks.emit = platform::emit_to_page;
    support::set_legal_send_hooks(std::move(hooks));
    (void)support::legal_load(support::telemetry_app_dir());
    support::crash_reports_flag_refresh();
}

// The diagnostic snapshot reads the processor and graphics facts of the shell.
void setup_diag_machine() {
    support::DiagMachine machine;
    machine.cpu = [] { return base::json::Value(cpu_info_json(cpu_info())); };
    machine.gpu = [] {
        GpuInfo gpu = detect_gpu();
        return std::pair{gpu.name, gpu.vram_mb};
    };
    support::set_diag_machine(std::move(machine));
}

base::Result<void> setup_tray(const SetupInput& in) {
    auto tray = build_tray(in.application_id);
    if (!tray) return std::unexpected(tray.error());
    shared_states().put(std::move(*tray));
    return {};
}

void setup_watchdog(const std::vector<std::string>& args) {
    WatchdogSetup watchdog;
    if (const auto ms = test_hang_ms(args, std::getenv("QN_TEST_HANG_MS"))) watchdog.hang_ms = *ms;
    watchdog.context = live_hang_context(*shared_states().find<Jobs>());
    watchdog.sinks.action_log = [](const HangLogEntry& entry) {
        support::actionlog_append(entry.area, entry.kind, entry.name, entry.detail, entry.ok);
    };
    watchdog.sinks.crash_record = [](const HangReport& report) {
        (void)support::crash_record_save(hang_error_type, report.message);
    };
    watchdog.sinks.flush = [] { support::actionlog_flush(); };
    g_watchdog = start_watchdog(std::move(watchdog));
}

// Started with the system: the program waits in the tray.
void setup_autostart(const SetupInput& in) {
    if (!has_exact_arg(in.args, autostart_flag)) return;
    platform::window_hide();
    window_focused.store(false);
}

void resume_paid_jobs() {
    Jobs& jobs = *shared_states().find<Jobs>();
    auto launch = [](std::function<void()> job) { return base::Runtime::global().spawn_blocking(std::move(job)); };
    (void)waiting_resume(waiting_file(), engine_prefs_dir(), jobs,
                         paid_job_resume_hooks(jobs, platform::emit_to_page, std::move(launch)));
}

// Runs once the window exists, on the main thread, in this order; each later
// subsystem adds its step in its place.
base::Result<void> app_setup(const SetupInput& in) {
    setup_action_log(in);
    base::startup_mark("setup actionlog");
    if (auto tray = setup_tray(in); !tray) return tray;
    base::startup_mark("setup tray");
    project_arg_from_argv(in.args);
    platform::clipboard_watch();
    base::startup_mark("setup clipboard");
    (void)storage::allow_storage_root_scope();
    base::startup_mark("setup scope");
    // Temporary files of saves that a kill cut short; off the main thread.
    (void)storage::storage_env().run_blocking([] { storage::sweep_stale_temps(storage::storage_env()); });
    // The font, old provider key and language-model monitor threads start here.
    desktop::start_font_warmup();
    agg::start_old_key_removal();
    (void)ai::start_llama_idle_thread(shared_states().shared<ai::LlamaState>(), ai::LlamaEnv{},
                                      llama_monitor_stop().get_token());
    setup_consent();
    base::startup_mark("setup consent");
    install_crash_record_hooks();
    setup_diag_machine();
    setup_telemetry(in.application_id, in.args);
    setup_watchdog(in.args);
    base::startup_mark("setup watchdog");
    // Paid picture jobs a previous run left waiting: the old ones expire, the
    // others go to the service again on the blocking pool. Then the review
    // hooks and store; the preferences, the staging sweep and the review
    // resume join the store's step.
    resume_paid_jobs();
    setup_review_hooks();
    if (const auto every = fb::test_inbox_every(in.args, std::getenv("QN_TEST_INBOX_MS"))) fb::set_inbox_every(*every);
    setup_review_store(in.application_id);
    support::set_crash_stage(support::stage_running);
    setup_autostart(in);
    g_session_hook.store(true);
    g_web_message = emit_drop_paths;
    g_key_filter = browser_key_filter;
    return {};
}

// The page decides what closing means (the manage area only hides the
// window); a page that does not take the request, or a desktop without a
// tray host to come back from, ends the program.
void close_requested() {
    const bool tray = tray_shown(shared_states().find<TrayState>());
    std::string body = std::string("const q = window.__QN__; if (!q || typeof q.closeRequested !== 'function') "
                                   "return false; return (await q.closeRequested({tray: ") +
                       (tray ? "true" : "false") + "})) === true;";
    platform::ask_page(body, 2000, [](std::optional<std::string> taken) {
        if (!taken || *taken != "true") platform::exit_host(0);
    });
}

ShutdownHooks process_shutdown_hooks() {
    ShutdownHooks hooks = default_shutdown_hooks();
    hooks.finish_saves = [] {
        if (!document_lane().close(std::chrono::seconds(10))) {
            std::fprintf(stderr, "a save of the document was still running at the end\n");
        }
    };
    hooks.storage_root = storage_root_path;
    hooks.read_device_lock = [](const std::filesystem::path& root)
        -> base::Result<std::optional<DeviceLockOwner>> {
        auto lock = storage::read_device_lock(root);
        if (!lock) return std::optional<DeviceLockOwner>();
        return std::optional<DeviceLockOwner>(DeviceLockOwner{lock->device, lock->pid});
    };
    hooks.device_name = [] { return storage::storage_env().device_name(); };
    use_encoder_registry(hooks, shared_states().shared<media::FfmpegState>());
    hooks.stop_model_server = [llama = shared_states().shared<ai::LlamaState>()] {
        llama_monitor_stop().request_stop();
        if (llama) ai::llama_shutdown(*llama);
    };
    hooks.stop_review_threads = [ffmpeg = shared_states().shared<media::FfmpegState>(), bound = hooks.encoder_wait] {
        // Both are told first, so that their waits share the one bound.
        const auto until = std::chrono::steady_clock::now() + bound;
        fb::request_folder_move_stop();
        fb::stop_video_preps(
            [&ffmpeg](const std::string& key) { media::ffmpeg_cancel(*ffmpeg, media::FfmpegCancelArgs{key}); }, bound);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!fb::stop_folder_move(std::max(left, std::chrono::milliseconds(0)))) {
            std::fprintf(stderr, "the review folder move was still running at the end\n");
        }
    };
    // A GPU export holds its registration until its end: the cancel stops
    // its thread, and ending it here lets the wait see its encoder gone.
    hooks.cancel_encoder_jobs = [cancel = hooks.cancel_encoder_jobs, ffmpeg = shared_states().shared<media::FfmpegState>(),
                                 gpu = shared_states().shared<gpuexport::GpuExportState>()] {
        const std::size_t cancelled = cancel();
        if (ffmpeg && gpu) gpuexport::gpu_export_abort_all(media::media_env(), *ffmpeg, *gpu);
        return cancelled;
    };
    return hooks;
}

// The second start hands over and ends; without a usable socket the program
// runs unguarded.
bool handed_to_running_instance(const std::string& id, const std::vector<std::string>& args) {
    platform::SecondStart own;
    own.args = args;
    std::error_code ec;
    own.cwd = std::filesystem::current_path(ec).string();
    auto role = platform::claim_single_instance(id, own, second_instance);
    if (!role) {
        std::fprintf(stderr, "single instance: %s\n", role.error().message.c_str());
        return false;
    }
    return *role == platform::InstanceRole::handed_over;
}

std::optional<std::filesystem::path> window_state_path() {
    auto folder = engine_prefs_dir();
    if (!folder) return std::nullopt;
    return *folder / std::string(window_state_file);
}

// An end-to-end run may name a catalogue of small models and tools of its
// own; an unreadable one ends the start with its reason. Other runs never
// read it.
base::Result<void> load_test_catalog(bool automation) {
    if (!automation) return {};
    const char* file = std::getenv("QN_TEST_CATALOG");
    if (file == nullptr || *file == '\0') return {};
    auto catalog = models::read_test_catalog(file);
    if (!catalog) return base::fail("QN_TEST_CATALOG: " + catalog.error().message);
    auto tools = ai::read_test_tools(file);
    if (!tools) return base::fail("QN_TEST_CATALOG: " + tools.error().message);
    models::use_model_catalog(std::move(*catalog));
    if (*tools) ai::use_tool_catalog(std::move(**tools));
    return {};
}

}  // namespace

int run_app(std::span<char*> args) {
    platform::prepare_host_environment();
    ai::keep_runtime_from_reporting();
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
    base::startup_mark("config");
    set_configured_identifier(context.identity.identifier);

    const StartupEnv env = StartupEnv::from_process();
    edit_policy(context, env);
    decide_isolation(context, env);

    const bool automation = has_flag(args, "--automation");
    if (auto loaded = load_test_catalog(automation); !loaded) {
        std::fprintf(stderr, "%s\n", loaded.error().message.c_str());
        return 1;
    }
    std::vector<std::string> arg_list;
    for (char* a : args) arg_list.emplace_back(a != nullptr ? a : "");
    if (handed_to_running_instance(context.identity.identifier, arg_list)) return 0;
    set_restart_args(arg_list);
    base::startup_mark("single_instance");
    // Listing the graphics adapters takes a while (the Vulkan loader wakes
    // every driver). The Linux web view takes no Chromium switches, so the
    // string is only recorded, and it is assembled on its own thread while
    // the window is built; the setup step, which runs before the page's first
    // command, waits for it.
    auto arguments = std::make_shared<std::future<void>>(
        std::async(std::launch::async, [env] { set_effective_browser_args(browser_args(env)); }));
    register_states();
    set_shutdown_hooks(process_shutdown_hooks());
    watch_session(context.identity.identifier);
    base::startup_mark("session_watch");
    set_invoke_options(InvokeOptions{automation});
    base::Runtime& runtime = base::Runtime::global();
    base::startup_mark("runtime");
    const config::AppContext& fixed = install_app_context(std::move(context));

    wire_network();
    wire_storage();
    // An error entry or a clear asked for on the main thread is written by
    // the blocking pool: the main thread never waits on the log's file.
    support::actionlog_write_elsewhere([&runtime](std::function<void()> write) {
        return platform::on_main_thread() && runtime.spawn_blocking(std::move(write));
    });
    wire_files();
    wire_media(fixed.identity.identifier);
    wire_support(fixed.identity.identifier);
    base::startup_mark("wired");

    platform::HostConfig host;
    host.application_id = fixed.identity.identifier;
    if (const auto* main = fixed.main_window()) host.window = window_of(*main);
    const auto state_file = window_state_path();
    set_window_state_path(state_file);
    if (state_file) {
        if (auto saved = load_window_state(*state_file, host.window.label)) {
            host.window = apply_window_state(host.window, *saved);
        }
    }
    host.on_window_event = window_event_hook;
    if (has_exact_arg(arg_list, autostart_flag)) host.window.visible = false;  // waits in the tray, never shown
    if (const auto folder = engine_prefs_dir()) {
        const auto theme = load_window_theme(*folder / std::string(window_theme_file));
        host.background = theme_background(theme);
        if (theme) host.page_start_script = theme_page_script(*theme);
    }
    host.on_setup = [in = SetupInput{fixed.identity.version, fixed.identity.identifier, arg_list}, arguments] {
        arguments->wait();
        if (auto done = app_setup(in); !done) {
            std::fprintf(stderr, "setup failed: %s\n", done.error().message.c_str());
            platform::exit_host(1);
        }
    };
    host.on_close_requested = close_requested;
    host.on_web_process_ended = on_web_process_ended;
    host.on_web_message = [](const platform::WebMessage& message) {
        if (g_web_message) g_web_message(message);
    };
    host.on_outside_drop = emit_outside_drop;
    host.filter_browser_key = [](const platform::KeyDown& key) { return g_key_filter && g_key_filter(key); };
    host.automation = automation;
    host.offload = [&runtime](std::function<void()> work) { runtime.spawn_blocking(std::move(work)); };
    host.serve_page = [table = fixed.assets, csp = policy_text(fixed),
                       headers = fixed.security.headers.value_or(std::map<std::string, std::string>{})](
                          const platform::SchemeRequest& request) { return serve_page(*table, csp, headers, request); };
    host.serve_files =
        asset_protocol_handler({{host.page_scheme + "://localhost"}, origin_of_url(fixed.build.dev_url.text)});
    host.on_command = invoke_hook;
    if (base::startup_trace_on()) {
        host.on_command = [](platform::CommandRequest call, platform::Responder respond) {
            std::string name = call.name;
            invoke_hook(std::move(call), [name, respond = std::move(respond)](platform::CommandReply reply) {
                base::startup_mark("reply " + name);
                respond(std::move(reply));
            });
        };
    }
    host.allow_navigation = [](const std::string& url) { return navigation_guard("main", url); };
    host.open_link_outside = [](const std::string& url) { return opens_outside(url) && open_external(url).has_value(); };
    base::startup_mark("host");
    int code = platform::run_host(std::move(host));
    after_event_loop();
    platform::release_single_instance();
    platform::release_session_delay();
    // The end of a session may skip the exit events; a save asked for before
    // the end still lands, bounded.
    (void)document_lane().close(std::chrono::seconds(10));
    (void)image_pool().close(std::chrono::seconds(3));
    finish_window_state_saves(std::chrono::seconds(2));
    if (g_watchdog) g_watchdog->stop();
    support::actionlog_flush();
    runtime.shutdown(std::chrono::seconds(3));
    run_pending_restart();
    return code;
}

}  // namespace qn::app
