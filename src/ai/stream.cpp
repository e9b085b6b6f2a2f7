/*
 * Sends one chat request and handles the answer while it arrives. The handlers share a CallState:
 * the head sets the status, chunks go through the event splitter into the accumulator and on to
 * the delta sink, and ticks watch for silence. A handler ends the call early by storing a failure
 * text and returning false. After the transfer, that state decides which error or reply is
 * returned.
 */
#include "ai/stream.h"

#include <fmt/format.h>

#include "ai/chatwire.h"
#include "ai/sse.h"
#include "base/json.h"
#include "base/text.h"
#include "net/http_request.h"

namespace qn::ai {

namespace {

// An error body is read only for its message; more is never needed.
constexpr std::size_t error_body_cap = 1u << 20;

using Clock = std::chrono::steady_clock;

struct CallState {
    bool success = false;
    // Zero means that no response head has arrived, which separates an unreachable server from a
    // stream that broke.
    unsigned status = 0;
    std::string rest;  // the splitter's buffer
    std::string error_body;
    StreamAccumulator accumulator;
    bool events_seen = false;
    bool start = true;
    std::optional<std::string> failure;  // ends the call with this text
    // Starts at the call's creation, so the wait for the head counts towards the silence bound
    // too.
    Clock::time_point last_byte = Clock::now();
};

}  // namespace

base::Result<LlmReply> llm_stream_chat(const LlmReq& req, std::uint32_t max_tokens, const DeltaSink& on_delta,
                                       std::stop_token stop, StreamOptions options) {
    const std::string url = chat_completions_url(req.base_url);
    if (url.empty()) return base::fail(no_server_text(req.base_url));

    ChatBodyInput input;
    input.model = req.model;
    input.system = req.system;
    input.messages = &req.messages;
    input.tools = &req.tools;
    input.max_tokens = max_tokens;
    input.temperature = req.temperature;
    input.think = req.think;

    net::HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"content-type", "application/json"}};
    request.body = chat_request_body(input);
    request.protocols = "http,https";
    request.follow_redirects = false;
    // The silence bound below stands in for a total time-out: an answer may
    // stream for as long as the model writes.
    request.total_timeout = std::chrono::milliseconds(0);

    CallState s;
    net::StreamHandlers handlers;
    handlers.on_head = [&](const net::HttpHead& head) {
        s.status = head.status;
        s.success = head.status >= 200 && head.status <= 299;
        s.last_byte = Clock::now();
        return true;
    };
    handlers.on_chunk = [&](std::string_view piece) {
        s.last_byte = Clock::now();
        if (!s.success) {
            // Only the part that still fits is kept: with 1,048,000 bytes held, a 4,096-byte piece
            // adds 576. The rest is read and dropped, so the transfer can end normally.
            if (s.error_body.size() < error_body_cap) s.error_body.append(piece.substr(0, error_body_cap - s.error_body.size()));
            return true;
        }
        for (const std::string& event : sse_take_events(s.rest, piece)) {
            s.events_seen = true;
            ChunkOutcome outcome = llm_stream_chunk(s.accumulator, event);
            if (auto* text = std::get_if<chunk::Text>(&outcome)) {
                // The start flag is true for the first text piece only, and is cleared even when
                // there is no sink.
                if (on_delta) on_delta(LlmDelta{req.job, std::move(text->piece), s.start});
                s.start = false;
            } else if (auto* failed = std::get_if<chunk::Failure>(&outcome)) {
                s.failure = llm_error_hint(failed->message);
                return false;
            }
        }
        // Checked after the complete events were taken out, so the cap limits one unfinished
        // event, not the whole answer.
        if (s.rest.size() > sse_rest_cap) {
            s.failure = broken_stream_text("событие длиннее 16 МиБ так и не закончилось");
            return false;
        }
        return true;
    };
    handlers.on_tick = [&] {
        if (Clock::now() - s.last_byte < options.silence_bound) return true;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.silence_bound).count();
        s.failure = s.status == 0 ? no_server_text(req.base_url)
                                  : broken_stream_text(fmt::format("сервер молчит дольше {} с", seconds));
        return false;
    };

    auto done = net::perform(request, handlers, stop);
    // The order matters: a handler's own text is more exact than the transport error that may
    // follow from stopping, and a requested stop is not to be reported as a broken connection.
    if (s.failure) return base::fail(std::move(*s.failure));
    if (stop.stop_requested()) return base::fail("cancelled");
    if (!done) {
        if (s.status == 0) return base::fail(no_server_text(req.base_url));
        // A good status does not rescue a transfer that broke off, even if text has already gone
        // to the sink.
        if (s.success) return base::fail(broken_stream_text(done.error().description));
        // A refusal whose body broke off is judged by what arrived.
    }
    if (!s.success) {
        auto body = base::json::parse(s.error_body);
        const base::json::Value error_body = body ? std::move(*body) : base::json::Value::object();
        if (auto message = llm_error_message(error_body)) return base::fail(std::move(*message));
        return base::fail(llm_status_error_text(req.base_url, static_cast<std::uint16_t>(s.status)));
    }
    if (s.events_seen) return local_reply(finish_stream_reply(std::move(s.accumulator)));
    // With no event seen, the buffer is read as one complete JSON answer, as a server that does
    // not stream would send.
    auto whole = base::json::parse(s.rest);
    if (!whole) return base::fail(not_json_text(req.base_url, base::text::to_valid_utf8(s.rest)));
    return local_reply(llm_parse_reply(*whole));
}

}  // namespace qn::ai
