#pragma once
// The one local language-model server the program runs (llama.cpp's
// llama-server on the loopback address): the shared record that remembers
// it and the user's engine settings, the status record, the launch plan from
// video memory, the server's argument list and its display forms, and where
// the program and the weights file are found.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "base/process.h"
#include "base/serial_lane.h"
#include "storage/env.h"

namespace qn::ai {

inline constexpr std::uint16_t kLlamaDefaultPort = 8080;

#if defined(_WIN32)
inline constexpr std::string_view kLlamaServerProgram = "llama-server.exe";
#else
inline constexpr std::string_view kLlamaServerProgram = "llama-server";
#endif

// What the plan of a server that was already answering reads.
inline constexpr std::string_view kForeignServerPlan = "сервер уже был запущен";

// Bounds of the server's waits; tests shorten them.
struct LlamaTiming {
    std::chrono::milliseconds ping{2000};          // each model-list and /props request
    std::chrono::milliseconds poll{700};           // between two readiness pings
    std::chrono::milliseconds ready_bound{180000};  // the whole readiness wait
    std::chrono::milliseconds term_grace{3000};    // SIGTERM, then this long before SIGKILL
    std::chrono::milliseconds kill_grace{2000};    // after SIGKILL
    std::chrono::seconds idle_tick{30};            // the monitor's period
};

using SteadyClock = std::function<std::chrono::steady_clock::time_point()>;

// What the server's operations need from above them.
struct LlamaEnv {
    const storage::StorageEnv* storage = nullptr;  // null: the process-wide one
    // Dedicated video memory of the largest adapter in MiB, 0 when none was
    // found (a software renderer counts as none). Empty: 0.
    std::function<std::uint64_t()> vram_mb;
    LlamaTiming timing;
    SteadyClock clock;  // empty: the steady clock

    const storage::StorageEnv& storage_env() const;
    std::chrono::steady_clock::time_point now() const;
    std::uint64_t video_memory() const;
};

// The fields behind the state's lock.
struct LlamaRecord {
    std::optional<base::Child> child;  // the server this program started and still holds
    std::string plan;                  // words of the held server's plan, for display
    std::optional<std::filesystem::path> exe;  // the program or folder the user set
    std::optional<std::chrono::steady_clock::time_point> last_used;
    std::uint64_t idle_min = 0;  // 0: never stopped for idleness
    std::uint32_t ctx = 0;       // 0: the plan decides
    std::uint16_t port = 0;      // 0 reads as 8080
    bool ours = false;           // counts only while a child is held
    // Servers taken out of the record that are still being ended.
    std::vector<base::ChildHandle> ending;
};

// One instance for the life of the process. The lock is held for short
// steps only: never across a ping, a pause or the wait for a dying child.
class LlamaState {
public:
    LlamaState();
    // A held server is killed first, so that a start still waiting in the
    // gate ends before the record goes.
    ~LlamaState();
    LlamaState(const LlamaState&) = delete;
    LlamaState& operator=(const LlamaState&) = delete;

    // Runs `f` on the record under the lock.
    template <class F>
    decltype(auto) with(F&& f) {
        std::lock_guard lock(mutex_);
        return std::forward<F>(f)(record_);
    }

    // The gate of starts: the chat turn's engine step and llama_start run
    // here one at a time, in the order asked, on the gate's own thread; a
    // later one finds the server of the earlier. False once closing.
    bool through_gate(std::function<void()> start);
    // No further start; waits up to `bound` for the one running.
    void close_gate(std::chrono::milliseconds bound);

private:
    std::mutex mutex_;
    LlamaRecord record_;
    std::unique_ptr<base::SerialLane> gate_;
};

struct LlamaStatus {
    bool running = false;
    bool ours = false;
    std::string exe;
    std::uint16_t port = kLlamaDefaultPort;
    std::string base_url;
    std::uint64_t idle_min = 0;
    std::string plan;
    std::uint32_t ctx = 0;
    static constexpr auto fields = std::tuple{
        base::field("running", &LlamaStatus::running),   base::field("ours", &LlamaStatus::ours),
        base::field("exe", &LlamaStatus::exe),           base::field("port", &LlamaStatus::port),
        base::field("base_url", &LlamaStatus::base_url), base::field("idle_min", &LlamaStatus::idle_min),
        base::field("plan", &LlamaStatus::plan),         base::field("ctx", &LlamaStatus::ctx),
    };
};

// 0 reads as 8080.
std::uint16_t llama_port_or_default(std::uint16_t port);
// "http://127.0.0.1:<port>" with the port as llama_port_or_default gives it.
std::string llama_base_url(std::uint16_t port);

// The record from the locked state with the caller's port and running flag;
// "ctx" 0.
LlamaStatus llama_status_of(const LlamaRecord& locked, std::uint16_t port, bool running);
// The same as compact JSON with the keys in the record's order.
std::string llama_status_json(const LlamaStatus& status);

struct LlamaPlan {
    std::uint32_t layers = 0;
    std::uint32_t ctx = 0;
    bool operator==(const LlamaPlan&) const = default;
};

inline constexpr std::uint32_t kLlamaMinCtx = 512;
inline constexpr std::uint32_t kLlamaMaxCtx = 131072;

// The layers on the card and the context length from the video memory in
// MiB; a context setting other than 0 replaces the context, clamped.
LlamaPlan llama_vram_plan(std::uint64_t vram_mb, std::uint32_t ctx_setting);

std::vector<std::string> llama_server_args(std::string_view weights, std::uint16_t port, std::uint32_t layers,
                                           std::uint32_t ctx);
// For display only: the program and each argument, those holding a blank in
// double quotes.
std::string display_command_line(std::string_view program, const std::vector<std::string>& args);
// "все слои на видеокарте, контекст 32768" and the like.
std::string llama_layers_words(std::uint32_t layers, std::uint32_t ctx);

// A typed path: white space, then double quotes, trimmed at both ends.
std::string trim_entered_path(std::string_view text);
// Whether a typed text names a path at all: 1 to 400 bytes, no line feed,
// absolute.
bool names_a_path(std::string_view text);

// The server program a path names: the file itself when its name begins
// with "llama-server", or the program in the folder, its build/bin or its
// bin; only regular files count.
std::optional<std::filesystem::path> find_llama_server_exe(std::string_view path);
// Whether a found program may be started: some execute permission is set.
bool may_execute(const std::filesystem::path& program);

// <storage root>/files/_models/<model folder>/<file>; the file name may hold
// no "/", "\" or "..". Existence is not tested.
base::Result<std::string> llm_weights_file(const storage::StorageEnv& env, std::string_view model_id,
                                           std::string_view file);

}  // namespace qn::ai
