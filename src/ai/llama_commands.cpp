/*
 * Answers the commands about the local engine, apart from starting it. Settings and the held
 * process live in LlamaState and are touched only inside state.with; file lookups and requests to
 * the server happen outside it, so a slow server does not keep others from the record. Status and
 * stop therefore read the record, ask the port, and combine the two.
 */
#include "ai/llama_commands.h"

#include <filesystem>
#include <system_error>

#include <fmt/core.h>

#include "ai/llama_server.h"
#include "ai/tools.h"
#include "base/text.h"

namespace qn::ai {

namespace fs = std::filesystem;

void llama_set_path(LlamaState& state, const LlamaSetPathArgs& args) {
    const std::string path = args.path ? trim_entered_path(*args.path) : std::string();
    // All three settings are replaced on each call: an absent or blank path forgets the saved
    // program, and absent numbers become 0.
    state.with([&](LlamaRecord& r) {
        r.exe = path.empty() ? std::nullopt : std::optional<fs::path>(path);
        r.idle_min = args.idle_min.value_or(0);
        r.ctx = args.ctx.value_or(0);
    });
}

LlamaPathCheck llama_check_path(std::string_view typed) {
    const std::string p = trim_entered_path(typed);
    // Text that is not a path is no error here: the answer keeps is_path false and both texts
    // empty.
    if (!names_a_path(p)) return {};
    std::error_code ec;
    const fs::file_status status = fs::status(p, ec);
    if (ec || !fs::exists(status)) {
        return {true, "", fmt::format("по пути {} ничего нет — проверьте, туда ли распакован архив", p)};
    }
    if (auto found = find_llama_server_exe(p)) {
        const std::string shown = base::text::to_valid_utf8(found->string());
        if (!may_execute(*found)) {
            return {true, "",
                    fmt::format("файл {} есть, но запускать его нельзя: у него нет права на выполнение (chmod +x)",
                                shown)};
        }
        return {true, shown, ""};
    }
    if (fs::is_directory(status)) {
        return {true, "",
                fmt::format("папка {} есть, а {} в ней нет. Загляните внутрь: у архивов llama.cpp файлы часто лежат "
                            "ещё в одной папке.",
                            p, kLlamaServerProgram)};
    }
    return {true, "", fmt::format("{} — это файл, но не {}", p, kLlamaServerProgram)};
}

LlamaStatus llama_status(LlamaState& state, const LlamaEnv& env) {
    // Reaping first keeps an exited server from being shown as held; `running` is false until the
    // ping below.
    LlamaStatus status = state.with([](LlamaRecord& r) {
        llama_reap_if_exited(r);
        return llama_status_of(r, llama_port_or_default(r.port), false);
    });
    // Without a set path the program a start would take is the one shown,
    // so that the interface knows there is an engine to start.
    if (status.exe.empty()) {
        if (auto found = find_tool_exe(env.storage_env(), "llama")) status.exe = base::text::to_valid_utf8(found->string());
    }
    status.running = llm_server_ping(status.base_url, env.timing.ping);
    // Replaces the context in the snapshot by the one the server reports, 0 when it does not tell.
    if (status.running) status.ctx = llm_server_ctx(status.base_url, env.timing.ping);
    return status;
}

LlamaStatus llama_stop(LlamaState& state, const LlamaTiming& timing) {
    (void)llama_kill_child(state, timing);
    const std::uint16_t port = state.with([](LlamaRecord& r) { return llama_port_or_default(r.port); });
    // The port can still answer after the held server is gone, when a server started elsewhere
    // listens there.
    const bool running = llm_server_ping(llama_base_url(port), timing.ping);
    return state.with([&](LlamaRecord& r) { return llama_status_of(r, port, running); });
}

base::Result<LlamaPlanAnswer> llama_plan(LlamaState& state, const LlamaEnv& env, const LlamaPlanArgs& args) {
    const std::uint32_t ctx = state.with([](LlamaRecord& r) { return r.ctx; });
    auto weights = llm_weights_file(env.storage_env(), args.model_id, args.file);
    if (!weights) return std::unexpected(weights.error());
    const std::uint64_t vram = env.video_memory();
    // These are the planning and argument functions that launch uses too, so the command shown
    // follows the same rules as a real start.
    const LlamaPlan plan = llama_vram_plan(vram, ctx);
    const auto server_args = llama_server_args(*weights, llama_port_or_default(args.port.value_or(0)), plan.layers,
                                               plan.ctx);
    LlamaPlanAnswer answer;
    answer.command = display_command_line(trim_entered_path(args.exe), server_args);
    answer.words = llama_layers_words(plan.layers, plan.ctx);
    answer.gguf = base::text::to_valid_utf8(*weights);
    answer.vram_mb = vram;
    return answer;
}

}  // namespace qn::ai
