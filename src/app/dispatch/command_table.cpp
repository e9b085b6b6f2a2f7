/*
 * Builds the table that maps command names to their handlers, and defines the argument records and
 * small adapters for the review exchange, the paid AI service and the assistant. Each add_
 * function registers one area, and build_table calls them all. A handler decodes its record, then
 * calls into the module that does the work, mostly away from the calling thread. The paid service
 * has its own adapter, agg_task, because its failures go out as objects. Two finished tables
 * exist, with and without the test commands, and command_table picks one.
 */
#include "app/dispatch/command_table.h"

#include "agg/agg_commands.h"
#include "agg/agg_generate.h"
#include "ai/doctext.h"
#include "ai/docx.h"
#include "ai/mcp.h"
#include "ai/pdf.h"
#include "ai/probe.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/paid_jobs.h"
#include "app/dispatch/review_rows.h"
#include "app/dispatch/review_test_commands.h"
#include "app/machine/cpuinfo.h"
#include "app/machine/gpu_export_commands.h"
#include "app/machine/machine_commands.h"
#include "fb/activation.h"
#include "fb/draft_commands.h"
#include "fb/file_facts.h"
#include "fb/folder.h"
#include "fb/frame.h"
#include "fb/thread_messages.h"
#include "fb/thread_state.h"
#include "fb/version_job.h"
#include "base/runtime.h"
#include "files/media_library.h"
#include "storage/env.h"
#include "support/legal_commands.h"

namespace qn::app {

namespace {

// Both members are required, so a call without `text` is refused and cannot pass for an empty
// draft.
struct FbDraftSaveArgs {
    std::int64_t thread_id = 0;
    std::string text;
    static constexpr auto fields =
        std::tuple{arg("threadId", &FbDraftSaveArgs::thread_id), arg("text", &FbDraftSaveArgs::text)};
};

// Bringing the exchange online: the profile and an inbox poll on demand.
void add_review_activation_commands(CommandTable& table) {
    // fb_state() is called inside the body, here and in the commands below, so building the table
    // does not touch the exchange's state.
    table.add(review_task<NoArgs, base::json::Value>(
        "fb_activate", []() -> fb::FbResult<base::json::Value> { return fb::activate_reply(fb::fb_state()); }));
    table.add(review_task<NoArgs, base::json::Value>(
        "fb_inbox", []() -> fb::FbResult<base::json::Value> { return fb::inbox_reply(fb::fb_state()); }));
}

// The message drafts: store files only, so no key and no off check.
void add_review_draft_commands(CommandTable& table) {
    // The return type is spelled out because the body returns both a std::unexpected and a reply,
    // from which a lambda cannot deduce one type.
    table.add(review_task<NoArgs, base::json::Value>("fb_drafts", []() -> fb::FbResult<base::json::Value> {
        auto state = fb::review_store_state(fb::fb_state());
        // The state must be checked before use: below, the star opens the result and the arrow
        // then reaches the store's folder.
        if (!state) return std::unexpected(std::move(state.error()));
        return fb::drafts_reply((*state)->folder);
    }));
    table.add(review_task<FbDraftSaveArgs, base::json::Value>(
        "fb_draft_save", [](const FbDraftSaveArgs& args) -> fb::FbResult<base::json::Value> {
            auto state = fb::review_store_state(fb::fb_state());
            if (!state) return std::unexpected(std::move(state.error()));
            return fb::draft_save_reply((*state)->folder, args.thread_id, args.text);
        }));
}

// The page sends one object under `req`. A mismatch inside it is refused under the key `req`, with
// the nested reader's text as the reason.
struct FbSendVersionArgs {
    fb::SendVersion req;
    static constexpr auto fields = std::tuple{arg("req", &FbSendVersionArgs::req)};
};

// An empty list is accepted and reaches file_info_reply as it is; one element that is not a string
// refuses the whole call.
struct FbFileInfoArgs {
    std::vector<std::string> paths;
    static constexpr auto fields = std::tuple{arg("paths", &FbFileInfoArgs::paths)};
};

struct FbFileShaArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &FbFileShaArgs::path)};
};

// Sending a version and the file facts the page asks before it. The send
// neither looks at the off switch nor needs the key: the job waits in the
// journal until the engine can go.
void add_review_send_commands(CommandTable& table) {
    table.add(review_task<FbSendVersionArgs, std::string>(
        "fb_send_version", [](const FbSendVersionArgs& args) -> fb::FbResult<std::string> {
            return fb::build_version_job(fb::fb_state(), storage::storage_env(), args.req);
        }));
    // Registered with review_main, unlike its neighbours, so file_info_reply holds the main thread
    // for the whole list and has to stay short.
    table.add(review_main<FbFileInfoArgs, base::json::Value>(
        "fb_file_info", [](const FbFileInfoArgs& args) -> fb::FbResult<base::json::Value> {
            return fb::file_info_reply(args.paths);
        }));
    table.add(review_task<FbFileShaArgs, base::json::Value>(
        "fb_file_sha", [](const FbFileShaArgs& args) { return fb::file_sha_reply(args.path); }));
}

// A missing or null `versionId` or `anchor` becomes an empty optional. The anchor is kept as plain
// JSON, so its shape is not checked while decoding.
struct FbMessageSendArgs {
    std::int64_t thread_id = 0;
    std::string text;
    std::optional<std::int64_t> version_id;
    std::optional<base::json::Value> anchor;
    static constexpr auto fields =
        std::tuple{arg("threadId", &FbMessageSendArgs::thread_id), arg("text", &FbMessageSendArgs::text),
                   arg("versionId", &FbMessageSendArgs::version_id), arg("anchor", &FbMessageSendArgs::anchor)};
};

// `after` and `changesSince` are independent: decoding accepts either, both or neither, and
// messages_reply gets them as they came.
struct FbMessagesArgs {
    std::int64_t thread_id = 0;
    std::optional<std::int64_t> after;
    std::optional<std::int64_t> changes_since;
    static constexpr auto fields =
        std::tuple{arg("threadId", &FbMessagesArgs::thread_id), arg("after", &FbMessagesArgs::after),
                   arg("changesSince", &FbMessagesArgs::changes_since)};
};

// A missing or null `emoji` arrives as an empty optional, while "" arrives as a text, so
// message_react can tell the two apart.
struct FbMessageReactArgs {
    std::int64_t message_id = 0;
    std::optional<std::string> emoji;
    static constexpr auto fields =
        std::tuple{arg("messageId", &FbMessageReactArgs::message_id), arg("emoji", &FbMessageReactArgs::emoji)};
};

struct FbMessageIdArgs {
    std::int64_t message_id = 0;
    static constexpr auto fields = std::tuple{arg("messageId", &FbMessageIdArgs::message_id)};
};

// Shared by fb_thread_seen and fb_thread_read. Both numbers are required integers: 1.5 is refused,
// but a negative value passes decoding.
struct FbThreadUptoArgs {
    std::int64_t thread_id = 0;
    std::int64_t upto = 0;
    static constexpr auto fields =
        std::tuple{arg("threadId", &FbThreadUptoArgs::thread_id), arg("upto", &FbThreadUptoArgs::upto)};
};

struct FbThreadIdArgs {
    std::int64_t thread_id = 0;
    static constexpr auto fields = std::tuple{arg("threadId", &FbThreadIdArgs::thread_id)};
};

// A thread's discussion and its marks: calls to the service, and for a
// message the journal first.
void add_review_thread_commands(CommandTable& table) {
    using base::json::Value;
    table.add(review_task<FbMessageSendArgs, Value>("fb_message_send", [](const FbMessageSendArgs& args) {
        // The braces fill the message by position, so this order has to follow the parameter
        // type's members; swapping the two leading values or the optionals changes what is sent.
        return fb::message_send(fb::fb_state(), {args.thread_id, args.text, args.version_id, args.anchor});
    }));
    table.add(review_task<FbMessagesArgs, Value>("fb_messages", [](const FbMessagesArgs& args) {
        return fb::messages_reply(fb::fb_state(), args.thread_id, args.after, args.changes_since);
    }));
    table.add(review_task<FbMessageReactArgs, Value>("fb_message_react", [](const FbMessageReactArgs& args) {
        return fb::message_react(fb::fb_state(), args.message_id, args.emoji);
    }));
    table.add(review_task<FbMessageIdArgs, Value>("fb_message_delete", [](const FbMessageIdArgs& args) {
        return fb::message_delete(fb::fb_state(), args.message_id);
    }));
    table.add(review_task<FbThreadUptoArgs, Value>("fb_thread_seen", [](const FbThreadUptoArgs& args) {
        return fb::thread_seen(fb::fb_state(), args.thread_id, args.upto);
    }));
    table.add(review_task<FbThreadUptoArgs, Value>("fb_thread_read", [](const FbThreadUptoArgs& args) {
        return fb::thread_read(fb::fb_state(), args.thread_id, args.upto);
    }));
    table.add(review_task<FbThreadIdArgs, Value>("fb_thread_close", [](const FbThreadIdArgs& args) {
        return fb::thread_close(fb::fb_state(), args.thread_id);
    }));
    table.add(review_task<FbThreadIdArgs, Value>("fb_thread_reopen", [](const FbThreadIdArgs& args) {
        return fb::thread_reopen(fb::fb_state(), args.thread_id);
    }));
}

// Only null or a missing key leaves the path unset; an empty string still reaches folder_set_reply
// as a path.
struct FbFolderSetArgs {
    std::optional<std::string> path;  // null or missing: the default folder
    static constexpr auto fields = std::tuple{arg("path", &FbFolderSetArgs::path)};
};

// The received-files folder: where it is, choosing it, and moving the
// received items into it. The choice probes the folder and the move records
// its start, so both run off the main thread.
void add_review_folder_commands(CommandTable& table) {
    using base::json::Value;
    table.add(review_main<NoArgs, Value>("fb_folder", [] { return fb::folder_reply(fb::fb_state()); }));
    table.add(review_task<FbFolderSetArgs, Value>("fb_folder_set", [](const FbFolderSetArgs& args) {
        return fb::folder_set_reply(fb::fb_state(), args.path);
    }));
    table.add(review_task<NoArgs, Value>("fb_folder_move", [] { return fb::folder_move_reply(fb::fb_state()); }));
}

// The paid AI service's commands. Each waits on the service, so it runs on
// the blocking pool; a failure rejects with the AggErr object, a missing or
// malformed argument with the reader's text before the body runs.
platform::CommandReply agg_failure(const agg::AggErr& error) {
    // The error is sent as a JSON value, not flattened to a text, so the page can read its
    // members.
    return reject_value(base::json::Value(agg::agg_error_value(error)));
}

// Runs the body and folds its three outcomes into one reply: a value resolves, an AggErr rejects,
// and a throw rejects as a local AggErr. Turning the value into a reply also happens inside the
// try, so a throw from there is answered too.
template <class Args, class Body>
platform::CommandReply agg_reply(Body& body, const Args& args) {
    try {
        auto outcome = [&] {
            // Bodies of commands without arguments may take no parameter, as agg_capabilities
            // does; the test is made at compile time, and `args` then goes unused.
            if constexpr (std::is_invocable_v<Body&, const Args&>) {
                return body(args);
            } else {
                return body();
            }
        }();
        if (!outcome) return agg_failure(outcome.error());
        return resolve(*outcome);
    } catch (const std::exception& e) {
        // local_error gives the same AggErr type the service calls fail with, so the page has one
        // shape of rejection to handle.
        return agg_failure(agg::local_error(std::string("внутренняя ошибка: ") + e.what()));
    } catch (...) {
        return agg_failure(agg::local_error("внутренняя ошибка"));
    }
}

// `bind` turns the body into one of the arguments alone, with what it
// needs of the context taken on the calling thread.
template <class Args, class Body, class Bind>
CommandSpec agg_task(std::string_view name, Body body, Bind bind) {
    // The table keeps this handler and may run it many times, so body and bind are captured by
    // copy and are never moved out of it.
    return {name, CommandThread::task, [body, bind](const CommandContext& context, ReplyOnce reply) {
                // arguments_or_refuse is given `reply` so that it can send the refusal itself; the
                // early return below must therefore not answer again.
                auto args = detail::arguments_or_refuse<Args>(context, reply, Roads<Args>{});
                if (!args) return;
                // bind runs while this capture is being built, still on the calling thread,
                // because `context` is only a reference and must not travel into the pool. The
                // lambda is mutable since agg_reply takes the body by non-const reference.
                auto work = [bound = bind(body, context), args = std::move(*args), reply]() mutable {
                    reply(agg_reply<Args>(bound, args));
                };
                // A refused start means the work will not run, so the answer has to come from
                // here. `reply` was copied into the work, not moved, and is still usable.
                if (!base::Runtime::global().spawn_blocking(std::move(work))) {
                    reply(agg_failure(agg::local_error("задача отменена")));
                }
            }};
}

// For bodies that need nothing from the context: bind hands the body back unchanged, and it is
// called with the arguments alone or with none.
template <class Args, class Body>
CommandSpec agg_task(std::string_view name, Body body) {
    return agg_task<Args>(name, std::move(body), [](Body b, const CommandContext&) { return b; });
}

// Shared by agg_video_status and agg_video_fetch. The id is any string here; decoding does not
// look at its form.
struct AggJobIdArgs {
    std::string job_id;
    static constexpr auto fields = std::tuple{arg("jobId", &AggJobIdArgs::job_id)};
};

// A paid job waits on the service for as long as its limits allow, so it
// holds a thread of the blocking pool; its books are the shell's registries.
void add_paid_job_commands(CommandTable& table) {
    using GenerateArgs = AggReqArgs<agg::AggReq>;
    // Takes the books as a second parameter, so it cannot be run by agg_reply directly; the binder
    // below closes over them first. The stop token is the runtime's own, separate from the tokens
    // that Aborts hands out per job.
    const auto generate = [](const GenerateArgs& a, agg::JobBooks& books) {
        return agg::agg_generate(a.req, books, emit_page_event, base::Runtime::global().stop_token());
    };
    table.add(agg_task<GenerateArgs>("agg_generate", generate, [](auto body, const CommandContext& context) {
        // The registries are reached through the context, so the books are made here, before the
        // work leaves the calling thread. The shared pointer lets the closure be copied while all
        // copies use the same books, and keeps them alive until the job's closure is gone.
        auto books = std::make_shared<ShellJobBooks>(state_of<Jobs>(context), state_of<Aborts>(context), waiting_file());
        return [body, books](const GenerateArgs& a) { return body(a, *books); };
    }));
}

void add_agg_commands(CommandTable& table) {
    table.add(agg_task<AggReqArgs<agg::PriceReq>>(
        "agg_price", [](const AggReqArgs<agg::PriceReq>& a) { return agg::agg_price(a.req); }));
    table.add(agg_task<AggReqArgs<agg::AudioPriceReq>>(
        "agg_audio_price", [](const AggReqArgs<agg::AudioPriceReq>& a) { return agg::agg_audio_price(a.req); }));
    table.add(agg_task<AggReqArgs<agg::VideoPriceReq>>(
        "agg_video_price", [](const AggReqArgs<agg::VideoPriceReq>& a) { return agg::agg_video_price(a.req); }));
    table.add(agg_task<NoArgs>("agg_capabilities", [] { return agg::agg_capabilities(); }));
    table.add(agg_task<NoArgs>("agg_model_stats", [] { return agg::agg_model_stats(); }));
    // The media folder is asked for when the body runs, not when the table is built, so each call
    // uses the folder as it is then.
    table.add(agg_task<AggReqArgs<agg::AudioReq>>("agg_audio", [](const AggReqArgs<agg::AudioReq>& a) {
        return agg::agg_audio(a.req, agg_media_folder());
    }));
    // Video is spread over separate commands: this one starts it, and the two below take a
    // `jobId`, so no single call has to span the whole job.
    table.add(agg_task<AggReqArgs<agg::VideoReq>>(
        "agg_video_start", [](const AggReqArgs<agg::VideoReq>& a) { return agg::agg_video_start(a.req); }));
    table.add(agg_task<AggJobIdArgs>(
        "agg_video_status", [](const AggJobIdArgs& a) { return agg::agg_video_status(a.job_id); }));
    table.add(agg_task<AggJobIdArgs>("agg_video_fetch", [](const AggJobIdArgs& a) {
        return agg::agg_video_fetch(a.job_id, agg_media_folder());
    }));
    add_paid_job_commands(table);
}

// Both texts are required and go to legal_accept_at as they are; an unsuitable document or version
// is for that call to judge.
struct TestAcceptArgs {
    std::string doc;
    std::string version;
    static constexpr auto fields =
        std::tuple{arg("doc", &TestAcceptArgs::doc), arg("version", &TestAcceptArgs::version)};
};

// Tests accept a document at a version of their choice, recorded and saved
// as any acceptance.
void add_agg_test_commands(CommandTable& table) {
    table.add(task_command<TestAcceptArgs>("qn_test_legal_accept", [](const TestAcceptArgs& a) -> base::Result<bool> {
        // Only success or failure is passed on: the reply is true or the error, and false is never
        // sent.
        if (auto accepted = support::legal_accept_at(a.doc, a.version); !accepted) {
            return std::unexpected(accepted.error());
        }
        return true;
    }));
}

// Shared by llm_probe and mcp_probe; the address is taken as a plain string and not checked while
// decoding.
struct BaseUrlArgs {
    std::string base_url;
    static constexpr auto fields = std::tuple{arg("baseUrl", &BaseUrlArgs::base_url)};
};

// `args` is any JSON but not optional: an explicit null is accepted and reaches mcp_call as JSON
// null, while leaving the key out is refused.
struct McpCallArgs {
    std::string base_url;
    std::string name;
    base::json::Value args;
    static constexpr auto fields = std::tuple{arg("baseUrl", &McpCallArgs::base_url), arg("name", &McpCallArgs::name),
                                              arg("args", &McpCallArgs::args)};
};

// The assistant's server checks wait on the network or on a child process:
// they answer from the blocking pool.
void add_assistant_wire_commands(CommandTable& table) {
    table.add(task_command_later<BaseUrlArgs, ai::LlmProbeResult>(
        "llm_probe", [](BaseUrlArgs args, Completion<ai::LlmProbeResult> done) {
            // The address is moved into the closure because `args` ends with this handler,
            // possibly before the pool runs the work. The completion is handed over as well, and
            // on_blocking_pool answers it even if the probe throws.
            on_blocking_pool<ai::LlmProbeResult>(std::move(done), [url = std::move(args.base_url)] { return ai::llm_probe(url); });
        }));
    table.add(task_command_later<NoArgs, ai::AdapterRecord>("gpu_info", [](NoArgs, Completion<ai::AdapterRecord> done) {
        on_blocking_pool<ai::AdapterRecord>(std::move(done), [] {
            GpuInfo gpu = detect_gpu();
            // The size is read and the two strings are moved from different members, so the order
            // in which the arguments are evaluated does not matter.
            return ai::adapter_record(gpu.vram_mb, std::move(gpu.name), std::move(gpu.source));
        });
    }));
    table.add(task_command_later<BaseUrlArgs, ai::McpProbeResult>(
        "mcp_probe", [](BaseUrlArgs args, Completion<ai::McpProbeResult> done) {
            on_blocking_pool<ai::McpProbeResult>(std::move(done), [url = std::move(args.base_url)] { return ai::mcp_probe(url); });
        }));
    table.add(task_command_later<McpCallArgs, std::string>("mcp_call", [](McpCallArgs args, Completion<std::string> done) {
        // The whole record moves into the closure, which then owns all three values for as long as
        // the call to the server lasts.
        on_blocking_pool<std::string>(std::move(done), [args = std::move(args)] {
            return ai::mcp_call(args.base_url, args.name, args.args);
        });
    }));
}

struct ReadDocumentArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &ReadDocumentArgs::path)};
};

// `doc` is decoded completely before the handler starts, so a malformed document is refused before
// docx_write is called with the path.
struct DocxWriteArgs {
    std::string path;
    ai::DocxDoc doc;
    static constexpr auto fields = std::tuple{arg("path", &DocxWriteArgs::path), arg("doc", &DocxWriteArgs::doc)};
};

struct PrintHtmlArgs {
    std::string html;
    std::string name;
    static constexpr auto fields = std::tuple{arg("html", &PrintHtmlArgs::html), arg("name", &PrintHtmlArgs::name)};
};

// The assistant's documents: reading and writing block on the disk and the
// parsers, the print waits on its hidden window; none holds a worker.
void add_assistant_document_commands(CommandTable& table) {
    table.add(task_command_later<ReadDocumentArgs, ai::DocText>(
        "read_document", [](ReadDocumentArgs args, Completion<ai::DocText> done) {
            // read_document receives the completion itself and so has to answer it on every path;
            // on_blocking_pool's catch is not around it here.
            ai::read_document(std::move(args.path), std::move(done));
        }));
    table.add(task_command_later<DocxWriteArgs, void>("docx_write", [](DocxWriteArgs args, Completion<void> done) {
        // docx_write's own result is returned, so a failed write reaches the page as an error; a
        // success carries no value.
        on_blocking_pool<void>(std::move(done), [args = std::move(args)] { return ai::docx_write(args.path, args.doc); });
    }));
    table.add(task_command_later<PrintHtmlArgs, std::string>(
        "print_html_to_pdf", [](PrintHtmlArgs args, Completion<std::string> done) {
            // The environment is looked up on the calling thread. As with read_document, the
            // printing code owns the completion and has to answer it.
            ai::print_html_to_pdf(storage::storage_env(), std::move(args.html), std::move(args.name), std::move(done));
        }));
}

// Every area of the table; each registers from its own source file.
CommandTable build_table(bool automation) {
    CommandTable table;
    add_calendar_commands(table);
    add_net_commands(table);
    add_update_commands(table);
    add_encoder_commands(table);
    add_media_commands(table);
    add_media_export_commands(table);
    add_storage_commands(table);
    add_split_and_mirror_commands(table);
    add_backup_commands(table);
    add_dialog_commands(table);
    add_files_commands(table);
    add_media_library_commands(table);
    add_picture_commands(table);
    add_design_bridge_commands(table);
    add_projects_commands(table);
    add_shell_commands(table);
    add_actionlog_commands(table);
    add_legal_commands(table);
    add_machine_commands(table);
    add_projfs_commands(table);
    add_project_tree_commands(table);
    add_export_commands(table);
    add_collect_commands(table);
    add_gpu_export_commands(table);
    add_review_activation_commands(table);
    add_review_draft_commands(table);
    add_review_send_commands(table);
    add_review_answer_commands(table);
    add_review_thread_commands(table);
    add_review_folder_commands(table);
    add_review_link_commands(table);
    add_review_account_commands(table);
    add_review_queue_commands(table);
    add_assistant_wire_commands(table);
    add_assistant_document_commands(table);
    add_agg_commands(table);
    add_models_commands(table);
    add_image_commands(table);
    add_tools_commands(table);
    add_llama_commands(table);
    add_speech_commands(table);
    // The test commands are registered only under this flag, so the normal table does not hold
    // their names at all, rather than refusing them at call time.
    if (automation) {
        add_agg_test_commands(table);
        add_automation_commands(table);
        add_review_test_commands(table);
    }
    return table;
}

}  // namespace

// Hands out a reference to one of two tables that last until the process ends, so callers may keep
// it. Both are built on the first call, whichever is asked for, so the add_ functions run twice
// and must not rely on running once. C++ makes this initialization safe against concurrent first
// calls, and the tables are const afterwards.
const CommandTable& command_table(bool automation) {
    static const CommandTable normal = build_table(false);
    static const CommandTable with_tests = build_table(true);
    return automation ? with_tests : normal;
}

}  // namespace qn::app
