/*
 * Runs a voice turn as a single request and reply: the body is gathered piece by piece up to a
 * cap, parsed as one JSON value and read into an answer whose sound goes to the media store. A
 * failed exchange is settled before parsing, so a cut body does not reach the reader.
 */
#include "models/voice_say.h"

#include <chrono>
#include <utility>

#include "agg/agg_call.h"
#include "agg/agg_records.h"
#include "base/base64.h"
#include "base/text.h"
#include "files/media_library.h"

namespace qn::models {

using base::json::Value;
using namespace std::chrono_literals;

// A null or a number equals none of these strings, so a reply that names no type is stored as
// "wav".
std::string_view voice_audio_extension(const Value& mime_type) {
    if (mime_type == "audio/mpeg" || mime_type == "audio/mp3") return "mp3";
    if (mime_type == "audio/ogg") return "ogg";
    return "wav";
}

namespace {

// The answer of a 2xx reply; fails only on unreadable audio or a store that cannot take it.
base::Result<VoiceAnswer> read_answer(const Value& reply, const agg::MediaFolder& media_folder) {
    VoiceAnswer answer;
    answer.done = true;
    read_charges(answer, reply);
    // The charges are read from the top level of the reply, the text and the sound from "result".
    const Value result = reply.is_object() && reply.contains("result") ? reply["result"] : Value();
    answer.text = agg::text_field(result, "text").value_or("");
    const auto b64 = agg::text_field(result, "audio_b64");
    // No sound is a valid answer: the text and the charges are returned with an empty address.
    if (!b64) return answer;
    auto bytes = base::base64::decode(base::text::trim_unicode(*b64));
    if (!bytes) return base::fail("звук пришёл нечитаемым: " + bytes.error().message);
    answer.pcm_bytes = static_cast<std::int64_t>(bytes->size());
    // Returning before the folder is asked for keeps an empty file out of the store.
    if (bytes->empty()) return answer;
    auto folder = media_folder();
    if (!folder) return std::unexpected(std::move(folder.error()));
    const Value mime = result.contains("mime_type") ? result["mime_type"] : Value();
    auto name = files::save_media_bytes(*folder, *bytes, voice_audio_extension(mime));
    if (!name) return std::unexpected(std::move(name.error()));
    answer.audio = std::string(agg::kMediaScheme) + *name;
    return answer;
}

}  // namespace

base::Result<VoiceAnswer> voice_say(const VoiceReq& req, const agg::MediaFolder& media_folder) {
    auto turn = prepare_voice_turn(req);
    if (!turn) return std::unexpected(std::move(turn.error()));
    std::string body;
    const auto exchange = voice_post("/v1/ai/voice", turn->body, agg::scaled(180s), "",
                                     [&](std::string_view piece) -> std::optional<std::string> {
                                         // Tested before the append, so the body never grows past
                                         // the cap; the text returned ends the transfer and
                                         // becomes part of the turn's failure.
                                         if (body.size() + piece.size() > agg::kMaxAnswerBytes) return "ответ больше 64 МиБ";
                                         body.append(piece);
                                         return std::nullopt;
                                     },
                                     {});
    // The empty stop token can never request a stop, so this turn cannot be cancelled once sent.
    // The failure may quote the service's own words, hence the blanking of the key.
    if (auto failure = exchange_failure(exchange, {})) return base::fail(without_key(std::move(*failure), turn->key));
    const Value reply = agg::parse_or_null(net::body_text(net::HttpResponse{exchange.head, std::move(body)}));
    return read_answer(reply, media_folder);
}

}  // namespace qn::models
