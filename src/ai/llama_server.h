#pragma once
// The operations on the held server: starting it as a child, asking it
// whether it answers, waiting until it does, noticing that it ended,
// ending it, and the two ways a server comes up: llama_start and the chat
// turn's engine step, both through the state's gate. The blocking ones are
// for the blocking pool or the gate's thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "ai/llama_state.h"
#include "base/error.h"
#include "base/fields.h"
#include "base/process.h"

namespace qn::ai {

// The program in its own folder, standard streams to nothing, tied to the
// program's life; the start error unchanged.
base::Result<base::Child> llama_spawn(const std::filesystem::path& program, const std::vector<std::string>& args);

// The ids of the model list at the address, when it answers 2xx within the
// bound; none for any other answer or failure.
std::optional<std::vector<std::string>> llm_server_models(std::string_view base_url, std::chrono::milliseconds bound);
bool llm_server_ping(std::string_view base_url, std::chrono::milliseconds bound);
// The context length the server reports in /props; 0 when it does not.
std::uint32_t llm_server_ctx(std::string_view base_url, std::chrono::milliseconds bound);

// Whether a model list names this weights file: an id equal to its path,
// or one whose last part is its file name.
bool models_name_weights(const std::vector<std::string>& ids, std::string_view weights);

// The text of a server that ended before it answered.
std::string early_exit_text(const base::ExitStatus& status);

// Pings every `poll` until the server answers; fails when no child is held
// any more, when the held one ended (it is dropped then, `ours` and `plan`
// left to the caller) or after the bound (the child stays held).
base::Result<void> llama_wait_ready(LlamaState& state, const LlamaEnv& env, std::string_view base_url);

// Under the lock: a held child that has ended is dropped with `ours` and `plan`.
void llama_reap_if_exited(LlamaRecord& locked);

// Takes the held child out (clearing `ours`) under the lock, then ends it
// outside: SIGTERM to its group, then SIGKILL after the grace, each wait
// bounded. `plan` is emptied with it when asked. True when one was held.
bool llama_kill_child(LlamaState& state, const LlamaTiming& timing, bool empty_plan = true);
// Waits, bounded, for servers that are still being ended, so that a start
// after a stop does not find the dying one on the port.
void llama_wait_ending(LlamaState& state, const LlamaTiming& timing);

void llama_touch(LlamaState& state, const LlamaEnv& env);

// For the image generator: a held server is ended (its memory is needed);
// true when there was one.
bool llama_stop_if_running(LlamaState* state, const LlamaTiming& timing = {});

// The start command's arguments.
struct LlamaStartRequest {
    std::optional<std::string> exe;
    std::string model_id;
    std::string file;
    std::optional<std::uint16_t> port;
    static constexpr auto fields = std::tuple{
        base::field("exe", &LlamaStartRequest::exe), base::field("modelId", &LlamaStartRequest::model_id),
        base::field("file", &LlamaStartRequest::file), base::field("port", &LlamaStartRequest::port)};
};

using LlamaStartDone = std::function<void(base::Result<LlamaStatus>)>;
// Blocking; the body that llama_start runs in the gate.
base::Result<LlamaStatus> llama_start_now(LlamaState& state, const LlamaEnv& env, const LlamaStartRequest& request);
// The command: the start through the gate; `done` gets the status or the failure.
// The state outlives the gate that runs it.
void llama_start(LlamaState& state, LlamaEnv env, LlamaStartRequest request, LlamaStartDone done);

// What the chat turn's engine step leaves for the turn.
struct LlamaEngineStep {
    std::string note;  // the failure text; empty when a server is there
    // A server of other weights answers at this engine address: nothing of
    // the conversation may go to it. Empty when there is none.
    std::string refused_url;
};
using LlamaEngineDone = std::function<void(LlamaEngineStep)>;
// Blocking; the body that the engine step runs in the gate.
LlamaEngineStep llama_engine_step_now(LlamaState& state, const LlamaEnv& env, std::string_view model_id,
                                      std::string_view file);
// For a "local" turn that names a local model: makes sure the server runs,
// through the gate.
void llama_engine_step(LlamaState& state, LlamaEnv env, std::string model_id, std::string file, LlamaEngineDone done);

// The monitor's rule at `now`: a held child that ended is dropped; one idle
// for at least idle_min minutes is ended.
void llama_idle_tick(LlamaState& state, const LlamaEnv& env, std::chrono::steady_clock::time_point now);
// The monitor: one tick per period until `stop`.
void llama_idle_thread(std::shared_ptr<LlamaState> state, LlamaEnv env, std::stop_token stop);
// Starts it on a thread of its own; false when no thread could be made.
bool start_llama_idle_thread(std::shared_ptr<LlamaState> state, LlamaEnv env, std::stop_token stop);

// The shut-down's step: no further start, and the held server ended.
void llama_shutdown(LlamaState& state, const LlamaTiming& timing = {});

}  // namespace qn::ai
