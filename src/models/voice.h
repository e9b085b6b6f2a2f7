#pragma once
// The voice assistant's turn as the page describes it, the body both voice
// routes of the service take, the answer record, and the one exchange with
// the service that the streamed and the one-shot turn share.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <tuple>

#include "base/error.h"
#include "base/fields.h"
#include "base/json.h"
#include "net/http_request.h"

namespace qn::models {

// The argument `req` of voice_say and voice_stream. `job` and
// `idempotency_key` are required; the other texts default to empty, and a
// member of another kind than a string (null included) refuses the call.
struct VoiceReq {
    std::string job;
    std::string idempotency_key;
    std::string text;
    std::string audio_b64;
    std::string format;
    base::json::Value history;  // any JSON; only an array is sent
    static base::Result<VoiceReq> from_json(const base::json::Value& value);
};

struct VoiceAnswer {
    std::string text;
    std::string audio;  // the stored answer's media address (one-shot turn only)
    std::int64_t pcm_bytes = 0;
    std::optional<double> tokens_charged;
    std::int64_t credits_charged = 0;
    std::int64_t credits_left = 0;
    bool done = false;
};

// {idempotency_key, key, params}; the builder's two refusals are the turn's error texts.
base::Result<base::json::Value> voice_request_body(const VoiceReq& req, const std::string& account_key);
// The recording's format word: trimmed, leading dots gone, ASCII lower case; "wav" when empty.
std::string voice_format(std::string_view format);
// The answer's members in their order; a charge that is not finite is null.
base::json::Record voice_result_json(const VoiceAnswer& answer);
// The charge report of an answer or a "done" event: "tokens_charged" when a
// number, the credits when integers in range (else 0).
void read_charges(VoiceAnswer& answer, const base::json::Value& report);

inline constexpr std::string_view kNothingToSend = "нечего отправлять: ни текста, ни записи";
inline constexpr std::string_view kUnreachable = "сервер недоступен: ";
inline constexpr std::string_view kAnswerCut = "оборвался ответ: ";

// What the service did with one voice request.
struct VoiceExchange {
    net::HttpHead head;          // status 0: no answer came
    std::string refusal;         // the body of an answer outside 2xx, "" when it broke off
    std::optional<net::TransportError> broke;  // the transfer's own failure
    std::optional<std::string> stopped;        // the piece reader's reason to end it
};

// The reader of a 2xx body: none to go on, else the reason to stop.
using PieceReader = std::function<std::optional<std::string>(std::string_view piece)>;

// POSTs `body` (JSON) to the service's `path` once, https only, within
// `total` from connecting to the last byte; `accept` names the wanted type
// when not empty. A stop request ends it at once; the reader is not called
// after one.
VoiceExchange voice_post(std::string_view path, const std::string& body, std::chrono::milliseconds total,
                         std::string_view accept, const PieceReader& read, std::stop_token stop);

// A turn's failure from its exchange: "Запрос отменён", the reader's reason
// behind the dropped-answer words, the unreachable service, or the
// service's refusal; none when the answer came whole with a 2xx status.
std::optional<std::string> exchange_failure(const VoiceExchange& exchange, const std::stop_token& stop);

// A turn ready to go: the offer accepted, the body built and the account
// key read. The consent refusal comes first, then the builder's (the user's
// own input), then a missing key.
struct PreparedTurn {
    std::string key;
    std::string body;
};
base::Result<PreparedTurn> prepare_voice_turn(const VoiceReq& req);

// `text` with every copy of the key blanked, so that a server that echoes
// it never puts it in front of the user.
std::string without_key(std::string text, std::string_view key);

}  // namespace qn::models
