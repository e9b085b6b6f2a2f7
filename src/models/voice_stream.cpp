/*
 * Reads a voice answer while it arrives: pieces of the body are split into events, and the text or
 * sound of a delta is added to the running answer and handed to the caller's sink. One StreamTurn
 * carries that state through the exchange. Afterwards a stop request, an error event and a failed
 * exchange are looked at in that order, and a turn that passes all three has its audio kept for
 * later saving.
 */
#include "models/voice_stream.h"

#include <chrono>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "agg/agg_call.h"
#include "agg/agg_records.h"
#include "ai/sse.h"
#include "base/base64.h"
#include "base/text.h"
#include "models/voice_audio.h"

namespace qn::models {

using base::json::Record;
using base::json::Value;
using namespace std::chrono_literals;

std::string voice_delta_json(const VoiceDelta& delta) {
    Record out = Record::object();
    out["job"] = delta.job;
    // An absent part is left out of the object rather than written as null.
    if (delta.text) out["text"] = *delta.text;
    if (delta.audio) out["audio"] = *delta.audio;
    out["start"] = delta.start;
    return base::json::write(out);
}

namespace {

// "1 МиБ", or bytes for a bound below one.
std::string size_text(std::size_t bytes) {
    // A bound that is no whole number of MiB is also given in bytes, since the shift would round
    // 1,572,864 down to 1.
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return fmt::format("{} МиБ", bytes >> 20);
    return fmt::format("{} байт", bytes);
}

// One turn's reading of the event stream.
struct StreamTurn {
    // These three are borrowed from the caller's arguments, so the struct must not outlive the
    // call.
    const VoiceReq& req;
    const VoiceDeltaSink& on_delta;
    const VoiceStreamLimits& limits;
    VoiceAnswer answer;
    std::string audio;
    std::string rest;  // the splitter's buffer
    // True until the first delta has gone out, so exactly one piece of a turn is marked as its
    // start.
    bool start = true;
    std::optional<std::string> error;  // an "error" event's message: the turn's failure as it stands

    // None to read on, else why the turn is dropped.
    std::optional<std::string> take(std::string_view piece) {
        // `rest` carries an unfinished event from one piece to the next, so an event may be split
        // anywhere by the network.
        for (const std::string& data : ai::sse_take_events(rest, piece)) {
            if (auto stop = event(data)) return stop;
        }
        // Tested after the finished events are taken out, so the cap bears on the unfinished tail
        // and not on the length of the whole stream.
        if (rest.size() > ai::sse_rest_cap) return "событие длиннее 16 МиБ так и не закончилось";
        return std::nullopt;
    }

    std::optional<std::string> event(std::string_view data) {
        const std::string_view text = base::text::trim_unicode(data);
        // The end marker is skipped like a blank event; the reading goes on until the body itself
        // ends.
        if (text.empty() || text == "[DONE]") return std::nullopt;
        auto parsed = base::json::parse(text);
        // An event that does not parse, or is not an object with members, is passed over instead
        // of failing the turn.
        if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
        const Value& object = *parsed;
        // The first member found decides, in the order error, delta, done; an object with both
        // "error" and "delta" ends the turn and its delta is not sent.
        if (auto it = object.find("error"); it != object.end()) {
            error = error_message(*it);
            // An empty string is still a reason to stop, because take() tests for presence and not
            // for content. voice_stream_turn looks at `error` first, so the empty reason is not
            // shown to the user.
            return "";  // ends the reading; the message is the failure
        }
        if (auto it = object.find("delta"); it != object.end()) return delta(*it);
        if (auto it = object.find("done"); it != object.end()) {
            answer.done = true;
            read_charges(answer, *it);
        }
        return std::nullopt;
    }

    // Takes the "message" of an error object, else the error itself when it is a string, else a
    // general refusal.
    static std::string error_message(const Value& value) {
        if (auto message = agg::text_field(value, "message")) return *message;
        if (value.is_string()) return value.get<std::string>();
        return "сервер отказал";
    }

    std::optional<std::string> delta(const Value& value) {
        if (!value.is_object() || value.empty()) return std::nullopt;
        const std::string text = agg::text_field(value, "text").value_or("");
        const std::optional<std::string> sound = agg::text_field(value, "audio");
        const bool has_audio = sound && !sound->empty();
        // Empty text and empty audio count as absent, so a delta with neither is not sent and does
        // not use up the start mark.
        if (text.empty() && !has_audio) return std::nullopt;
        if (!text.empty()) {
            // The bound is tested before anything is added: with the default 1,048,576 bytes,
            // 1,048,570 held and 10 more end the turn, and that piece is not sent to the page.
            if (answer.text.size() + text.size() > limits.text) return "текст ответа больше " + size_text(limits.text);
            answer.text += text;
        }
        if (has_audio) {
            // An undecodable piece still goes to the page, but adds no sound.
            if (auto bytes = base::base64::decode(base::text::trim_unicode(*sound))) {
                if (audio.size() + bytes->size() > limits.audio) return "звук ответа больше " + size_text(limits.audio);
                audio += *bytes;
            }
        }
        VoiceDelta out{req.job, std::nullopt, std::nullopt, start};
        if (!text.empty()) out.text = text;
        // The page gets the base64 untouched; trimming and decoding serve the kept copy alone.
        if (has_audio) out.audio = *sound;
        if (on_delta) on_delta(out);
        start = false;
        return std::nullopt;
    }
};

}  // namespace

base::Result<VoiceAnswer> voice_stream_turn(const VoiceReq& req, const VoiceDeltaSink& on_delta, std::stop_token stop,
                                            const VoiceStreamLimits& limits) {
    auto turn = prepare_voice_turn(req);
    if (!turn) return std::unexpected(std::move(turn.error()));
    StreamTurn s{req, on_delta, limits, {}, {}, {}, true, std::nullopt};
    const auto exchange = voice_post("/v1/ai/voice/stream", turn->body, limits.total.value_or(agg::scaled(60s)),
                                     "text/event-stream",
                                     [&](std::string_view piece) { return s.take(piece); }, stop);
    // A stop request outranks an error event received earlier, and returning here is what keeps a
    // cancelled turn's audio out of the list.
    if (stop.stop_requested()) return base::fail(std::string(agg::kCancelledText));
    if (s.error) return base::fail(without_key(std::move(*s.error), turn->key));
    if (auto failure = exchange_failure(exchange, stop)) return base::fail(without_key(std::move(*failure), turn->key));
    // An event left without its blank line at the end of the body is dropped with `rest`.
    s.answer.pcm_bytes = static_cast<std::int64_t>(s.audio.size());
    // The size is taken before this line because the move gives the audio away. A turn without
    // sound leaves an earlier entry of the same job as it was.
    if (!s.audio.empty()) kept_audio_put(req.job, std::move(s.audio));
    return std::move(s.answer);
}

}  // namespace qn::models
