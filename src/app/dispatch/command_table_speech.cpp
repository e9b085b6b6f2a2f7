// The speech area of the command table: the voice assistant's turns on the
// paid service and their kept audio, and speech to text through the user's
// own transcription server. The turns and the uploads wait on the network,
// so they answer from the blocking pool; the length of a kept answer is
// answered at once.
#include <stop_token>
#include <string>
#include <utility>

#include "app/dispatch/abort.h"
#include "app/dispatch/command_table_parts.h"
#include "base/runtime.h"
#include "models/stt.h"
#include "models/voice.h"
#include "models/voice_audio.h"
#include "models/voice_say.h"
#include "models/voice_stream.h"

namespace qn::app {

namespace {

using VoiceReqArgs = AggReqArgs<models::VoiceReq>;

struct VoiceJobArgs {
    std::string job;
    static constexpr auto fields = std::tuple{arg("job", &VoiceJobArgs::job)};
};

// Runs `body` with a stop token: the program's end, and for a non-empty job
// also `abort_job` under it. The job's entry is released only while it is
// still this run's, so a newer run under the same job stays reachable.
template <class Body>
auto under_job(Aborts& aborts, const std::string& job, Body body) {
    const std::stop_token program = base::Runtime::global().stop_token();
    if (job.empty()) return body(program);
    AbortScope scope(aborts, job);
    std::stop_source either;
    std::stop_callback on_abort(scope.token(), [&] { either.request_stop(); });
    std::stop_callback on_end(program, [&] { either.request_stop(); });
    return body(either.get_token());
}

void add_voice_commands(CommandTable& table) {
    using base::json::Record;
    table.add(task_command_later<VoiceReqArgs, Record>("voice_say", [](VoiceReqArgs args, Completion<Record> done) {
        on_blocking_pool<Record>(std::move(done), [req = std::move(args.req)]() -> base::Result<Record> {
            auto answer = models::voice_say(req, agg_media_folder());
            if (!answer) return std::unexpected(std::move(answer.error()));
            return models::voice_result_json(*answer);
        });
    }));
    table.add(task_command_later<VoiceReqArgs, Record>(
        "voice_stream", [](VoiceReqArgs args, const CommandContext& c, Completion<Record> done) {
            Aborts* aborts = &state_of<Aborts>(c);
            on_blocking_pool<Record>(std::move(done), [req = std::move(args.req), aborts]() -> base::Result<Record> {
                const models::VoiceDeltaSink emit = [](const models::VoiceDelta& delta) {
                    emit_page_event(models::kVoiceDeltaEvent, models::voice_delta_json(delta));
                };
                auto answer = under_job(*aborts, req.job, [&](std::stop_token stop) {
                    return models::voice_stream_turn(req, emit, std::move(stop));
                });
                if (!answer) return std::unexpected(std::move(answer.error()));
                return models::voice_result_json(*answer);
            });
        }));
    table.add(task_command_later<VoiceJobArgs, std::string>(
        "voice_save", [](VoiceJobArgs args, Completion<std::string> done) {
            on_blocking_pool<std::string>(std::move(done), [job = std::move(args.job)] {
                return models::voice_save(job, agg_media_folder());
            });
        }));
    table.add(main_command<VoiceJobArgs>("voice_seconds", [](const VoiceJobArgs& a) { return models::voice_seconds(a.job); }));
}

void add_stt_commands(CommandTable& table) {
    table.add(task_command_later<models::SttTranscribeArgs, models::SttText>(
        "stt_transcribe", [](models::SttTranscribeArgs args, const CommandContext& c, Completion<models::SttText> done) {
            Aborts* aborts = &state_of<Aborts>(c);
            on_blocking_pool<models::SttText>(std::move(done), [args = std::move(args), aborts] {
                return under_job(*aborts, args.job.value_or(""),
                                 [&](std::stop_token stop) { return models::stt_run(args, std::move(stop)); });
            });
        }));
    table.add(task_command_later<models::SttProbeArgs, bool>("stt_probe", [](models::SttProbeArgs args, Completion<bool> done) {
        on_blocking_pool<bool>(std::move(done), [url = std::move(args.base_url)] { return models::stt_probe(url); });
    }));
}

}  // namespace

void add_speech_commands(CommandTable& table) {
    add_voice_commands(table);
    add_stt_commands(table);
}

}  // namespace qn::app
