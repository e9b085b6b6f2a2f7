#pragma once
// The local model server's commands: the user's engine settings, the
// weights path, the check of a typed program path, the status, the stop and
// the plan shown before a start. llama_start is in llama_server.h.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

#include "ai/llama_state.h"
#include "base/error.h"
#include "base/fields.h"

namespace qn::ai {

struct LlamaSetPathArgs {
    std::optional<std::string> path;
    std::optional<std::uint64_t> idle_min;
    std::optional<std::uint32_t> ctx;
    static constexpr auto fields =
        std::tuple{base::field("path", &LlamaSetPathArgs::path), base::field("idleMin", &LlamaSetPathArgs::idle_min),
                   base::field("ctx", &LlamaSetPathArgs::ctx)};
};

// Main thread: only the lock, never a wait for the server.
void llama_set_path(LlamaState& state, const LlamaSetPathArgs& args);

struct LlmWeightsPathArgs {
    std::string model_id;
    std::string file;
    static constexpr auto fields = std::tuple{base::field("modelId", &LlmWeightsPathArgs::model_id),
                                              base::field("file", &LlmWeightsPathArgs::file)};
};

struct LlamaCheckPathArgs {
    std::string path;
    static constexpr auto fields = std::tuple{base::field("path", &LlamaCheckPathArgs::path)};
};

struct LlamaPathCheck {
    bool is_path = false;
    std::string exe;
    std::string error;
    static constexpr auto fields = std::tuple{base::field("is_path", &LlamaPathCheck::is_path),
                                              base::field("exe", &LlamaPathCheck::exe),
                                              base::field("error", &LlamaPathCheck::error)};
};

// Never fails: what is wrong with the path travels in "error".
LlamaPathCheck llama_check_path(std::string_view typed);

// Blocking (two requests of at most the ping bound). Never fails. "exe"
// without a set path: the installed tool or the one on the search path.
LlamaStatus llama_status(LlamaState& state, const LlamaEnv& env = {});
// Blocking: ends the held server, then asks the port. Never fails.
LlamaStatus llama_stop(LlamaState& state, const LlamaTiming& timing = {});

struct LlamaPlanArgs {
    std::string exe;
    std::string model_id;
    std::string file;
    std::optional<std::uint16_t> port;
    static constexpr auto fields =
        std::tuple{base::field("exe", &LlamaPlanArgs::exe), base::field("modelId", &LlamaPlanArgs::model_id),
                   base::field("file", &LlamaPlanArgs::file), base::field("port", &LlamaPlanArgs::port)};
};

struct LlamaPlanAnswer {
    std::string command;
    std::string words;
    std::string gguf;
    std::uint64_t vram_mb = 0;
    static constexpr auto fields =
        std::tuple{base::field("command", &LlamaPlanAnswer::command), base::field("words", &LlamaPlanAnswer::words),
                   base::field("gguf", &LlamaPlanAnswer::gguf), base::field("vram_mb", &LlamaPlanAnswer::vram_mb)};
};

// Blocking (the graphics probe). Starts nothing and changes nothing.
base::Result<LlamaPlanAnswer> llama_plan(LlamaState& state, const LlamaEnv& env, const LlamaPlanArgs& args);

}  // namespace qn::ai
