/*
 * Carries one voice turn to the service: a JSON request is read, checked and written as a body,
 * then posted, with the answer handed piece by piece to the caller's reader. prepare_voice_turn
 * yields the key and the body text. voice_post records what happened in a VoiceExchange without
 * judging it, and exchange_failure turns that record into the user's sentence, or none if the
 * exchange went through. The remaining functions shape the charges and the result as JSON and blot
 * the key out of texts.
 */
#include "models/voice.h"

#include <cmath>

#include "agg/agg_call.h"
#include "agg/agg_job.h"
#include "agg/agg_records.h"
#include "base/text.h"
#include "net/classify.h"
#include "net/http_client.h"
#include "net/netlog.h"

namespace qn::models {

using base::json::Record;
using base::json::Value;

base::Result<VoiceReq> VoiceReq::from_json(const Value& value) {
    if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "struct VoiceReq"));
    VoiceReq req;
    // The flag marks a required member, and the pointers lead into `req`, so the loop fills it in
    // place. The order of the rows decides which missing or mistyped member is reported first.
    const std::tuple<const char*, std::string*, bool> texts[] = {
        {"job", &req.job, true},
        {"idempotency_key", &req.idempotency_key, true},
        {"text", &req.text, false},
        {"audio_b64", &req.audio_b64, false},
        {"format", &req.format, false},
    };
    for (const auto& [name, slot, required] : texts) {
        auto it = value.find(name);
        if (it == value.end()) {
            if (required) return std::unexpected(base::json::missing_field(name));
            continue;
        }
        auto text = base::json::as_string(*it);
        if (!text) return std::unexpected(std::move(text.error()));
        *slot = std::move(*text);
    }
    // Taken over whatever its kind; voice_request_body later sends it only if it is an array and
    // otherwise leaves it out without an error.
    if (auto it = value.find("history"); it != value.end()) req.history = *it;
    return req;
}

// " .MP3" becomes "mp3"; a blank word or one made only of dots becomes "wav".
std::string voice_format(std::string_view format) {
    std::string_view word = base::text::trim_unicode(format);
    while (!word.empty() && word.front() == '.') word.remove_prefix(1);
    std::string out = base::text::lowercase_ascii(word);
    return out.empty() ? "wav" : out;
}

base::Result<Value> voice_request_body(const VoiceReq& req, const std::string& account_key) {
    // The key is trimmed only for this test; the body below carries it exactly as it was given.
    if (base::text::trim_unicode(req.idempotency_key).empty()) return base::fail(std::string(agg::kNoIdempotencyKey));
    const std::string_view text = base::text::trim_unicode(req.text);
    const std::string_view audio = base::text::trim_unicode(req.audio_b64);
    Value params = Value::object();
    // Text and audio may travel together, and either is enough alone. Only when both are blank is
    // there nothing to send. The format goes along only with audio.
    if (!text.empty()) {
        params["text"] = std::string(text);
    } else if (audio.empty()) {
        return base::fail(std::string(kNothingToSend));
    }
    if (!audio.empty()) {
        params["audio"] = std::string(audio);
        params["format"] = voice_format(req.format);
    }
    if (req.history.is_array()) params["history"] = req.history;
    Value body = Value::object();
    body["idempotency_key"] = req.idempotency_key;
    body["key"] = account_key;
    body["params"] = std::move(params);
    return body;
}

Record voice_result_json(const VoiceAnswer& answer) {
    Record out = Record::object();
    out["text"] = answer.text;
    out["audio"] = answer.audio;
    out["pcm_bytes"] = answer.pcm_bytes;
    // JSON has no way to write NaN or infinity, so such a count becomes null, as does a missing
    // one.
    if (answer.tokens_charged && std::isfinite(*answer.tokens_charged)) {
        out["tokens_charged"] = *answer.tokens_charged;
    } else {
        out["tokens_charged"] = nullptr;
    }
    out["credits_charged"] = answer.credits_charged;
    out["credits_left"] = answer.credits_left;
    out["done"] = answer.done;
    return out;
}

void read_charges(VoiceAnswer& answer, const Value& report) {
    // A missing token count can stay empty and is later written as null. Credits fall back to 0,
    // so a missing figure there cannot be told from a true zero.
    answer.tokens_charged = agg::float_field(report, "tokens_charged");
    answer.credits_charged = agg::int_field(report, "credits_charged").value_or(0);
    answer.credits_left = agg::int_field(report, "credits_left").value_or(0);
}

base::Result<PreparedTurn> prepare_voice_turn(const VoiceReq& req) {
    if (auto refusal = agg::offer_refusal()) return base::fail(refusal->message);
    auto key = agg::account_key_for_call();
    // Built even when there is no key, with an empty one in its place, so that a fault in the
    // request is reported ahead of the missing key. That body is never returned, because the key
    // is checked before the turn is put together.
    auto body = voice_request_body(req, key ? *key : std::string());
    if (!body) return std::unexpected(std::move(body.error()));
    if (!key) return base::fail(key.error().message);
    return PreparedTurn{std::move(*key), base::json::write(*body)};
}

namespace {

// A refusal's body is read only for its message.
constexpr std::size_t kRefusalCap = 1u << 20;

}  // namespace

// The caller's `read` sees only pieces of a 2xx answer; it returns nothing to go on, or a reason
// that ends the transfer. Pieces of other answers are gathered in `refusal`, up to kRefusalCap. A
// failure is not thrown or returned apart but noted in the exchange.
VoiceExchange voice_post(std::string_view path, const std::string& body, std::chrono::milliseconds total,
                         std::string_view accept, const PieceReader& read, std::stop_token stop) {
    VoiceExchange out;
    auto url = agg::keyed_url(agg::service_base(), path);
    if (!url) {
        // An address that cannot be built is noted as a transport error before anything is sent,
        // so callers have one place to look for both kinds of failure.
        out.broke = net::TransportError{net::kUnpreparedRequest, url.error().message};
        return out;
    }
    net::HttpRequest request;
    request.client = net::client_for_url(*url);
    request.method = "POST";
    request.url = std::move(*url);
    if (!accept.empty()) request.headers.emplace_back("accept", std::string(accept));
    request.headers.emplace_back("content-type", "application/json");
    request.body = body;
    request.total_timeout = total;
    agg::keep_key_on_service(request);

    bool refusal_whole = true;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
        out.head = head;
        return !stop.stop_requested();
    };
    handlers.on_chunk = [&](std::string_view piece) {
        if (stop.stop_requested()) return false;
        if (out.head.status < 200 || out.head.status > 299) {
            if (out.refusal.size() + piece.size() > kRefusalCap) {
                refusal_whole = false;
                return false;
            }
            out.refusal.append(piece);
            return true;
        }
        // The reason is stored before the transfer is ended, which lets the code after it tell the
        // reader's own stop from a lost connection.
        out.stopped = read(piece);
        return !out.stopped;
    };
    auto done = net::perform(request, handlers, stop);
    // A stop asked for by the reader may also surface as a failed transfer. It is kept out of
    // `broke`, so at most one of the two is set.
    if (!done && !out.stopped) {
        out.broke = done.error();
        refusal_whole = false;
    }
    // A refusal that could not be read whole counts as an empty one.
    if (!refusal_whole) out.refusal.clear();
    return out;
}

// The order of the tests is the order of precedence. Cancellation comes first, since it can leave
// any of the later traces; then no head at all, a refusal by status, and last a 2xx answer that
// was cut by the reader or by the connection.
std::optional<std::string> exchange_failure(const VoiceExchange& exchange, const std::stop_token& stop) {
    if (stop.stop_requested()) return std::string(agg::kCancelledText);
    const unsigned status = exchange.head.status;
    if (status == 0) {
        // The log receives the raw description, while the user's sentence takes its detail from
        // net::user_failure_detail.
        if (exchange.broke) net::netlog_push(std::string(kUnreachable) + exchange.broke->description);
        return std::string(kUnreachable) + (exchange.broke ? net::user_failure_detail(*exchange.broke) : std::string("нет ответа"));
    }
    if (status < 200 || status > 299) {
        const std::string text = net::body_text(net::HttpResponse{exchange.head, exchange.refusal});
        return agg::agg_error_text(status, agg::parse_or_null(text), text);
    }
    if (exchange.stopped) return std::string(kAnswerCut) + *exchange.stopped;
    if (exchange.broke) return std::string(kAnswerCut) + exchange.broke->description;
    return std::nullopt;
}

std::string without_key(std::string text, std::string_view key) {
    // An empty string is found at every position, so without this return the loop would insert
    // marks without end.
    if (key.empty()) return text;
    // Each search resumes where the last replacement was made, until no occurrence is left: with
    // the key "abc", "x abc y abc" becomes "x … y …".
    for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
        text.replace(at, key.size(), "…");
    }
    return text;
}

}  // namespace qn::models
