// The local model server's commands: the settings and the weights path on
// the main thread (they only take the state's lock), the rest off it: the
// check reads the disk, the status and the stop ask the port, the plan runs
// the graphics probe, and the start waits in the state's gate. Beside them
// the assistant's chat call, whose turn may start that server.
#include <utility>

#include "ai/chat_turn.h"
#include "ai/llama_commands.h"
#include "ai/llama_server.h"
#include "ai/probe.h"
#include "app/dispatch/abort.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/jobs.h"
#include "app/dispatch/llm_chat.h"
#include "app/machine/cpuinfo.h"

namespace qn::app {

namespace {

// The plan counts a software renderer as no card.
ai::LlamaEnv llama_env() {
    ai::LlamaEnv env;
    env.vram_mb = [] {
        GpuInfo gpu = detect_gpu();
        return ai::adapter_record(gpu.vram_mb, std::move(gpu.name), std::move(gpu.source)).vram_mb;
    };
    return env;
}

// Each streamed piece goes to the page as "llm:delta".
ai::ChatTurnEnv chat_turn_env() {
    ai::ChatTurnEnv env;
    env.llama = llama_env();
    env.on_delta = [](const ai::LlmDelta& delta) { emit_page_event(ai::llm_delta_event, to_json_text(delta)); };
    return env;
}

}  // namespace

void add_llama_commands(CommandTable& table) {
    table.add(main_command<ai::LlamaSetPathArgs>(
        "llama_set_path", [](const ai::LlamaSetPathArgs& args, const CommandContext& c) {
            ai::llama_set_path(state_of<ai::LlamaState>(c), args);
            return base::Result<void>();
        }));
    table.add(main_command<ai::LlmWeightsPathArgs>("llm_weights_path", [](const ai::LlmWeightsPathArgs& args) {
        return ai::llm_weights_file(storage::storage_env(), args.model_id, args.file);
    }));
    table.add(task_command_later<ai::LlamaCheckPathArgs, ai::LlamaPathCheck>(
        "llama_check_path", [](ai::LlamaCheckPathArgs args, Completion<ai::LlamaPathCheck> done) {
            on_blocking_pool<ai::LlamaPathCheck>(std::move(done),
                                                 [path = std::move(args.path)] { return ai::llama_check_path(path); });
        }));
    table.add(task_command_later<NoArgs, ai::LlamaStatus>(
        "llama_status", [](NoArgs, const CommandContext& c, Completion<ai::LlamaStatus> done) {
            on_blocking_pool<ai::LlamaStatus>(std::move(done), [state = &state_of<ai::LlamaState>(c)] {
                return ai::llama_status(*state);
            });
        }));
    table.add(task_command_later<NoArgs, ai::LlamaStatus>(
        "llama_stop", [](NoArgs, const CommandContext& c, Completion<ai::LlamaStatus> done) {
            on_blocking_pool<ai::LlamaStatus>(std::move(done), [state = &state_of<ai::LlamaState>(c)] {
                return ai::llama_stop(*state);
            });
        }));
    table.add(task_command_later<ai::LlamaPlanArgs, ai::LlamaPlanAnswer>(
        "llama_plan", [](ai::LlamaPlanArgs args, const CommandContext& c, Completion<ai::LlamaPlanAnswer> done) {
            on_blocking_pool<ai::LlamaPlanAnswer>(std::move(done), [state = &state_of<ai::LlamaState>(c),
                                                                    args = std::move(args)] {
                return ai::llama_plan(*state, llama_env(), args);
            });
        }));
    table.add(task_command_later<ai::LlamaStartRequest, ai::LlamaStatus>(
        "llama_start", [](ai::LlamaStartRequest args, const CommandContext& c, Completion<ai::LlamaStatus> done) {
            ai::llama_start(state_of<ai::LlamaState>(c), llama_env(), std::move(args),
                            [done](base::Result<ai::LlamaStatus> status) { done(std::move(status)); });
        }));
    table.add(task_command_later<LlmChatArgs, ai::LlmReply>(
        "llm_chat", [](LlmChatArgs args, const CommandContext& c, Completion<ai::LlmReply> done) {
            auto* state = &state_of<ai::LlamaState>(c);
            const ChatTurnRunner turn = [state](ai::LlmReq req, std::stop_token stop, ai::ChatTurnDone turn_done) {
                ai::chat_turn(chat_turn_env(), std::move(req), *state, std::move(stop), std::move(turn_done));
            };
            llm_chat(state_of<Jobs>(c), state_of<Aborts>(c), std::move(args.req), turn, std::move(done),
                     base::Runtime::global().stop_token());
        }));
}

}  // namespace qn::app
