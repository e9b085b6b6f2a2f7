/*
 * Starts, watches and ends a local model server process. The record in LlamaState is the shared
 * state: a child is put in or taken out under its lock, while requests, signals and long waits run
 * outside, so a stop can interrupt a start. llama_start and llama_engine_step run their blocking
 * halves through the gate; both look for a usable server first and otherwise go through launch,
 * which spawns, records and waits. Whoever takes a child out with take_child owns it and must pass
 * it to end_taken.
 */
#include "ai/llama_server.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <exception>
#include <limits>
#include <thread>
#include <utility>

#include <fmt/core.h>

#include "ai/chatwire.h"
#include "ai/members.h"
#include "ai/probe.h"
#include "ai/tools.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/json.h"
#include "base/runtime.h"
#include "net/http_request.h"

namespace qn::ai {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

base::Result<base::Child> llama_spawn(const fs::path& program, const std::vector<std::string>& args) {
    base::ProcessSpec spec;
    spec.program = program.string();
    spec.args = args;
    if (program.has_parent_path()) spec.cwd = program.parent_path().string();
    spec.stdin_mode = base::StdinMode::null;
    // Nobody reads the server's output; a pipe left unread would fill up and block it.
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::discard();
    return base::Child::spawn(spec);
}

// An empty list is an answer too: nullopt means that the probe failed, and the ping relies on that
// difference.
std::optional<std::vector<std::string>> llm_server_models(std::string_view base_url, milliseconds bound) {
    LlmProbeResult probe = llm_probe(base_url, {}, bound);
    if (!probe.ok) return std::nullopt;
    return std::move(probe.models);
}

bool llm_server_ping(std::string_view base_url, milliseconds bound) {
    return llm_server_models(base_url, bound).has_value();
}

// 0 means unknown, and each failure on the way gives it. What precedes "/v1/" in the address is
// kept and "/props" added. A number parsed as signed or as a fraction also counts as unknown.
std::uint32_t llm_server_ctx(std::string_view base_url, milliseconds bound) {
    const std::string models = models_url(base_url);
    const std::size_t cut = models.find("/v1/");
    if (cut == std::string::npos) return 0;
    net::HttpRequest request;
    request.url = models.substr(0, cut) + "/props";
    request.protocols = "http,https";
    request.follow_redirects = false;
    request.total_timeout = bound;
    auto response = net::send(request);
    if (!response || response->status() < 200 || response->status() > 299) return 0;
    auto body = base::json::parse(net::body_text(*response));
    if (!body) return 0;
    const base::json::Value* settings = member(*body, "default_generation_settings");
    const base::json::Value* n_ctx = settings != nullptr ? member(*settings, "n_ctx") : nullptr;
    if (n_ctx == nullptr) return 0;
    if (n_ctx->is_number_unsigned()) return static_cast<std::uint32_t>(n_ctx->get<std::uint64_t>());
    return 0;
}

// A server may name a model by its full path or by the file name alone, so either is a match: the
// id "a.gguf" fits the weights "/m/a.gguf". The folder is not compared in the second case.
bool models_name_weights(const std::vector<std::string>& ids, std::string_view weights) {
    const std::string name = fs::path(std::string(weights)).filename().string();
    for (const auto& id : ids) {
        if (id == weights) return true;
        if (!name.empty() && fs::path(id).filename().string() == name) return true;
    }
    return false;
}

namespace {

constexpr std::string_view kClosingText = "программа завершается: движок не запускается";

constexpr std::string_view kVideoMemoryAdvice =
    "Чаще всего это нехватка видеопамяти: уменьшите контекст или число слоёв на карте.";

// The abbreviation comes without its prefix, "KILL" for 9, and is null for a number the system
// does not know.
std::string signal_name(int number) {
    const char* abbrev = sigabbrev_np(number);
    return abbrev != nullptr ? fmt::format("SIG{}", abbrev) : std::string("неизвестный");
}

// The readiness bound in whole minutes for its text, at least 1.
long long bound_minutes(milliseconds bound) {
    // Rounds to the nearest minute: 150000 ms gives 180000 / 60000 = 3, and 10 seconds would give
    // 0 without the lower bound.
    return std::max<long long>(1, (bound.count() + 30000) / 60000);
}

// Under the lock: the held child out of the record, `ours` cleared, and
// noted as ending until end_taken is done with it.
std::optional<base::Child> take_child(LlamaRecord& r, bool empty_plan) {
    std::optional<base::Child> taken;
    if (r.child) {
        taken.emplace(std::move(*r.child));
        // A moved-from optional still counts as filled, so it is emptied by hand. The handle kept
        // in `ending` lets llama_wait_ending wait for a process the record no longer holds.
        r.child.reset();
        r.ending.push_back(taken->handle());
    }
    r.ours = false;
    if (empty_plan) r.plan.clear();
    return taken;
}

// Outside the lock: a polite end, then a hard one, each bounded.
void end_taken(LlamaState& state, base::Child child, const LlamaTiming& timing) {
    if (!child.try_wait()) {
        (void)child.signal(SIGTERM);
        if (!child.wait_for(timing.term_grace)) {
            (void)child.kill();
            (void)child.wait_for(timing.kill_grace);
        }
    }
    const base::ChildHandle handle = child.handle();
    state.with([&](LlamaRecord& r) { std::erase(r.ending, handle); });
}

bool regular_file(const std::string& path) {
    auto info = base::file_read::path_info(fs::path(path));
    return info && info->kind == base::file_read::FileKind::regular;
}

std::string foreign_server_text(std::uint16_t port) {
    return fmt::format(
        "на порту {} отвечает сервер, запущенный не программой, и у него другая модель: остановите его или задайте "
        "другой порт в «Настройки → ИИ → Тувра».",
        port);
}

// The texts in which the two ways of starting tell their failures.
struct LaunchTexts {
    std::string_view no_program;
    std::string_view not_found;       // {}: the program's name
    std::string_view no_weights;      // {}: the weights path (may leave it out)
    std::string_view spawn_failed;    // {}: the program path (when used), then the error
    // Must agree with spawn_failed: with one placeholder and two arguments the path would take the
    // place of the error.
    bool spawn_names_program = false;
};

constexpr LaunchTexts kStartTexts{
    "движок не указан: сперва пришлите путь к llama-server",
    "{} по этому пути не найден",
    "файла весов нет по пути {}. Установите модель в «Настройки → ИИ → Модели».",
    "не удалось запустить {}: {}.",
    true,
};

// no_weights has no placeholder here; the path passed to it is then an extra argument, which fmt
// ignores.
constexpr LaunchTexts kTurnTexts{
    "Движок вывода не настроен — укажите путь к серверу: Настройки → ИИ → Тувра.",
    "{} по сохранённому пути не найден",
    "Файл модели пропал с диска. Скачайте модель заново: Настройки → ИИ → Модели.",
    "не удалось запустить движок: {}",
    false,
};

struct Launch {
    std::optional<std::string> typed;  // the program text the user gave; none: the installed tool
    std::string weights;
    std::uint16_t port = kLlamaDefaultPort;
    std::uint32_t ctx_setting = 0;
    bool record_exe = false;  // the program started becomes the state's `exe`
};

// The program a launch starts: a typed text only when it names a path, else
// the installed tool or the one on the search path.
base::Result<fs::path> launch_program(const LlamaEnv& env, const Launch& in, const LaunchTexts& texts) {
    if (!in.typed) {
        auto found = find_tool_exe(env.storage_env(), "llama");
        if (!found) return base::fail(std::string(texts.no_program));
        return *found;
    }
    // A typed text that leads nowhere is an error; the installed tool does not step in for it.
    std::optional<fs::path> found;
    if (names_a_path(*in.typed)) found = find_llama_server_exe(*in.typed);
    if (!found) return base::fail(fmt::format(fmt::runtime(texts.not_found), kLlamaServerProgram));
    return *found;
}

// Spawns the planned server, records it and waits for it to answer.
base::Result<void> launch(LlamaState& state, const LlamaEnv& env, const Launch& in, const LaunchTexts& texts) {
    // The program and the weights are checked before the held server is ended, so a wrong path
    // leaves that one running.
    auto program = launch_program(env, in, texts);
    if (!program) return std::unexpected(program.error());
    if (!regular_file(in.weights)) return base::fail(fmt::format(fmt::runtime(texts.no_weights), in.weights));
    const LlamaPlan plan = llama_vram_plan(env.video_memory(), in.ctx_setting);
    const auto args = llama_server_args(in.weights, in.port, plan.layers, plan.ctx);
    // A held server that does not answer (one that never came up) would
    // keep the port from the new one.
    (void)llama_kill_child(state, env.timing);
    auto child = llama_spawn(*program, args);
    if (!child) {
        const std::string& error = child.error().message;
        return base::fail(texts.spawn_names_program
                              ? fmt::format(fmt::runtime(texts.spawn_failed), program->string(), error)
                              : fmt::format(fmt::runtime(texts.spawn_failed), error));
    }
    // The lock was free during the spawn, so the record may have gained a child since the kill
    // above. It is taken out before the new one goes in, and ended after the lock is released, as
    // end_taken locks the state itself and may wait.
    auto earlier = state.with([&](LlamaRecord& r) {
        auto taken = take_child(r, false);
        r.child.emplace(std::move(*child));
        if (in.record_exe) r.exe = *program;
        r.port = in.port;
        r.ours = true;
        r.plan = llama_layers_words(plan.layers, plan.ctx);
        // Counts as use, so that the idle time runs from the spawn and not from an older request.
        r.last_used = env.now();
        return taken;
    });
    if (earlier) end_taken(state, std::move(*earlier), env.timing);
    auto ready = llama_wait_ready(state, env, llama_base_url(in.port));
    if (!ready) {
        // Ended or stopped: nothing is held any more. A server that is only
        // slow stays held.
        state.with([](LlamaRecord& r) {
            if (r.child) return;
            r.ours = false;
            r.plan.clear();
        });
    }
    return ready;
}

// Runs `body` in the gate; a throw answers `failure` of its text, a gate
// that is closing answers `failure` of the refusal.
template <class T, class Body>
void guarded_in_gate(LlamaState& state, std::function<void(T)> done, Body body, T (*failure)(std::string)) {
    // `done` is copied into the task because the refusal at the end still needs it once the task
    // has been moved away.
    auto task = [done, body = std::move(body), failure]() mutable {
        std::optional<T> outcome;
        try {
            outcome.emplace(body());
        } catch (const std::exception& e) {
            base::report_task_panic(e.what());
            outcome.emplace(failure(e.what()));
        } catch (...) {
            base::report_task_panic("unknown exception");
            outcome.emplace(failure("unknown exception"));
        }
        // Called outside the try, so that a throw from `done` itself is not turned into a second
        // call of it.
        done(std::move(*outcome));
    };
    if (!state.through_gate(std::move(task))) done(failure(std::string(kClosingText)));
}

base::Result<LlamaStatus> start_failure(std::string text) { return base::fail(std::move(text)); }
LlamaEngineStep step_failure(std::string text) { return {std::move(text), {}}; }

}  // namespace

// A process ended by a signal has no exit code, so the signal is looked at first; -1 stands in
// when neither is known. Signal 9 reads as "9 (SIGKILL)".
std::string early_exit_text(const base::ExitStatus& status) {
    if (status.signal) {
        return fmt::format("движок завершился по сигналу {} ({}), не начав отвечать. {}", *status.signal,
                           signal_name(*status.signal), kVideoMemoryAdvice);
    }
    return fmt::format("движок завершился с кодом {}, не начав отвечать. {}", status.code.value_or(-1),
                       kVideoMemoryAdvice);
}

// Each round pings, then looks at the child under the lock, then at the clock. The lock is free
// between rounds, so llama_kill_child can take the child out, and the next round reports the stop.
// A timeout leaves the child in the record; an exit removes it, and launch then clears the rest.
// As the clock comes after the ping, the wait can run somewhat past its bound.
base::Result<void> llama_wait_ready(LlamaState& state, const LlamaEnv& env, std::string_view base_url) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        if (llm_server_ping(base_url, env.timing.ping)) return {};
        auto gone = state.with([](LlamaRecord& r) -> std::optional<std::string> {
            if (!r.child) return std::string("движок остановлен, пока поднимался");
            if (auto status = r.child->try_wait()) {
                r.child.reset();
                return early_exit_text(*status);
            }
            return std::nullopt;
        });
        if (gone) return base::fail(std::move(*gone));
        if (std::chrono::steady_clock::now() - start > env.timing.ready_bound) {
            return base::fail(fmt::format("движок не ответил за {} минут(ы). Обычно это нехватка видеопамяти — "
                                          "уменьшите контекст в «Настройки → ИИ → Тувра».",
                                          bound_minutes(env.timing.ready_bound)));
        }
        std::this_thread::sleep_for(env.timing.poll);
    }
}

// The caller holds the lock, as this works on the record directly. try_wait has a value only once
// the process has exited, so a running server is left alone.
void llama_reap_if_exited(LlamaRecord& locked) {
    if (!locked.child || !locked.child->try_wait()) return;
    locked.child.reset();
    locked.ours = false;
    locked.plan.clear();
}

// The child is taken under the lock, so of two callers at once only one gets it and ends it; the
// other returns false without waiting.
bool llama_kill_child(LlamaState& state, const LlamaTiming& timing, bool empty_plan) {
    auto taken = state.with([&](LlamaRecord& r) { return take_child(r, empty_plan); });
    if (!taken) return false;
    end_taken(state, std::move(*taken), timing);
    return true;
}

void llama_wait_ending(LlamaState& state, const LlamaTiming& timing) {
    const auto ending = state.with([](LlamaRecord& r) { return r.ending; });
    // One deadline for all of them, so several ending servers do not add up their waits. Past it
    // the remainder is negative and is raised to 0.
    const auto until = std::chrono::steady_clock::now() + timing.term_grace + timing.kill_grace;
    for (const auto& handle : ending) {
        const auto left = std::chrono::duration_cast<milliseconds>(until - std::chrono::steady_clock::now());
        (void)handle.wait_for(std::max(left, milliseconds(0)));
    }
}

void llama_touch(LlamaState& state, const LlamaEnv& env) {
    state.with([&](LlamaRecord& r) { r.last_used = env.now(); });
}

bool llama_stop_if_running(LlamaState* state, const LlamaTiming& timing) {
    if (state == nullptr) return false;
    return llama_kill_child(*state, timing);
}

base::Result<LlamaStatus> llama_start_now(LlamaState& state, const LlamaEnv& env, const LlamaStartRequest& request) {
    const std::uint16_t port = llama_port_or_default(request.port.value_or(0));
    const std::string base = llama_base_url(port);
    // A server that is still ending could answer the request below and be taken for a usable one,
    // or keep the port from the new one.
    llama_wait_ending(state, env.timing);
    auto weights = llm_weights_file(env.storage_env(), request.model_id, request.file);
    if (!weights) return std::unexpected(weights.error());
    if (auto models = llm_server_models(base, env.timing.ping)) {
        // Something answers: the held server, or one started by someone else
        // that is used only when it serves the chosen weights.
        const bool chosen = models_name_weights(*models, *weights);
        auto answer = state.with([&](LlamaRecord& r) -> std::optional<LlamaStatus> {
            if (!r.child && !chosen) return std::nullopt;
            if (!r.child) {
                r.ours = false;
                if (r.plan.empty()) r.plan = kForeignServerPlan;
            }
            r.port = port;
            r.last_used = env.now();
            return llama_status_of(r, port, true);
        });
        if (answer) return *answer;
        return base::fail(foreign_server_text(port));
    }
    Launch in;
    in.weights = *weights;
    in.port = port;
    in.record_exe = true;
    // Read together under one lock. The program in the request goes before the saved one; with
    // neither, `typed` stays empty and launch_program looks for the installed tool.
    state.with([&](LlamaRecord& r) {
        in.ctx_setting = r.ctx;
        if (request.exe) {
            in.typed = trim_entered_path(*request.exe);
        } else if (r.exe) {
            in.typed = r.exe->string();
        }
    });
    if (auto launched = launch(state, env, in, kStartTexts); !launched) return std::unexpected(launched.error());
    return state.with([&](LlamaRecord& r) { return llama_status_of(r, port, true); });
}

// `state` is captured by reference and must outlive the task; env and request move into it, so the
// caller's own need not last.
void llama_start(LlamaState& state, LlamaEnv env, LlamaStartRequest request, LlamaStartDone done) {
    guarded_in_gate<base::Result<LlamaStatus>>(
        state, std::move(done),
        [&state, env = std::move(env), request = std::move(request)] { return llama_start_now(state, env, request); },
        start_failure);
}

// An empty answer means success. A held server ends the step at once, without a request; otherwise
// the order is that of llama_start_now. record_exe stays false, so this way of starting does not
// change the saved program.
LlamaEngineStep llama_engine_step_now(LlamaState& state, const LlamaEnv& env, std::string_view model_id,
                                      std::string_view file) {
    Launch in;
    bool held = false;
    state.with([&](LlamaRecord& r) {
        llama_reap_if_exited(r);
        r.last_used = env.now();
        in.port = llama_port_or_default(r.port);
        held = r.child.has_value();
        if (r.exe) in.typed = r.exe->string();
        in.ctx_setting = r.ctx;
    });
    if (held) return {};
    llama_wait_ending(state, env.timing);
    auto weights = llm_weights_file(env.storage_env(), model_id, file);
    if (!weights) return {weights.error().message, {}};
    const std::string address = llama_base_url(in.port);
    if (auto models = llm_server_models(address, env.timing.ping)) {
        if (models_name_weights(*models, *weights)) return {};
        return {foreign_server_text(in.port), address};
    }
    in.weights = *weights;
    if (auto launched = launch(state, env, in, kTurnTexts); !launched) return {launched.error().message, {}};
    return {};
}

// The names are taken by value, since the task may run after the caller's strings are gone.
void llama_engine_step(LlamaState& state, LlamaEnv env, std::string model_id, std::string file, LlamaEngineDone done) {
    guarded_in_gate<LlamaEngineStep>(
        state, std::move(done),
        [&state, env = std::move(env), model_id = std::move(model_id), file = std::move(file)] {
            return llama_engine_step_now(state, env, model_id, file);
        },
        step_failure);
}

void llama_idle_tick(LlamaState& state, const LlamaEnv& env, std::chrono::steady_clock::time_point now) {
    auto idle = state.with([&](LlamaRecord& r) -> std::optional<base::Child> {
        if (!r.child) return std::nullopt;
        if (r.child->try_wait()) {
            llama_reap_if_exited(r);
            return std::nullopt;
        }
        if (!r.last_used || r.idle_min == 0) return std::nullopt;
        // A use recorded after `now` was read would give a negative difference, which as an
        // unsigned number is huge; it counts as 0 seconds.
        const auto seconds = now > *r.last_used
                                 ? static_cast<std::uint64_t>(
                                       std::chrono::duration_cast<std::chrono::seconds>(now - *r.last_used).count())
                                 : 0;
        // The division keeps idle_min * 60 from overflowing; so large a setting never expires.
        // With 10 minutes, 599 seconds keep the server and 600 end it.
        if (r.idle_min > std::numeric_limits<std::uint64_t>::max() / 60 || seconds < r.idle_min * 60) {
            return std::nullopt;
        }
        // Taken under the same lock as the check, so a use cannot slip in between.
        return take_child(r, true);
    });
    if (idle) end_taken(state, std::move(*idle), env.timing);
}

void llama_idle_thread(std::shared_ptr<LlamaState> state, LlamaEnv env, std::stop_token stop) {
    while (base::sleep_unless_stopped(env.timing.idle_tick, stop)) {
        base::run_guarded([&] { llama_idle_tick(*state, env, env.now()); });
    }
}

// The thread is detached, so it holds its own share of the state. A failure to create it is caught
// and answered with false, and then no idle check runs.
bool start_llama_idle_thread(std::shared_ptr<LlamaState> state, LlamaEnv env, std::stop_token stop) {
    try {
        std::thread([state = std::move(state), env = std::move(env), stop]() mutable {
            base::file_io::set_thread_name("qn-llama-idle");
            llama_idle_thread(std::move(state), std::move(env), stop);
        }).detach();
        return true;
    } catch (...) {
        return false;
    }
}

void llama_shutdown(LlamaState& state, const LlamaTiming& timing) {
    // The held server first, so that a start waiting for it gives up; a
    // start that got as far as its spawn meanwhile is ended after the gate.
    (void)llama_kill_child(state, timing, false);
    // Once the gate is closing, guarded_in_gate answers new work with kClosingText instead of
    // running it.
    state.close_gate(milliseconds(2000));
    (void)llama_kill_child(state, timing, false);
}

}  // namespace qn::ai
