#pragma once
// The records of the paid AI calls: the request of a paid job, the usage of a
// job that ran and the one failure record, with its two written forms and
// the rules that turn a refused answer into it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json.h"

namespace qn::agg {

struct AggErr {
    std::uint16_t code = 0;
    std::string message;
    std::int64_t retry_after_seconds = 0;
    bool operator==(const AggErr&) const = default;
};

// A failure on this side: code 0, no wait.
AggErr local_error(std::string message);

// {code, message, retry_after_seconds}, all three always there.
base::json::Record agg_error_value(const AggErr& error);
// The same as one line of compact JSON, the members in that order.
std::string write_agg_error(const AggErr& error);
// An error read back from JSON: an object or a three-element array, all
// three members required.
base::Result<AggErr> read_agg_error(const base::json::Value& value);
// A failure that travelled as text: the compact form when the whole text
// (after leading blanks) reads as one, else {0, the text unchanged, 0}.
AggErr agg_error_from_text(std::string_view text);

struct AggUsage {
    base::json::Value result;
    std::int64_t credits_charged = 0;
    std::int64_t credits_left = 0;
    std::int64_t tokens_in = 0;
    std::int64_t tokens_out = 0;
    std::optional<double> tokens_charged;  // none, or not finite: null
    std::optional<std::int64_t> token_rate_kopecks;
};
base::json::Record agg_usage_value(const AggUsage& usage);

// The request of a paid job: an object, or an array of up to seven in the
// member order, the first four required.
struct AggReq {
    std::string idempotency_key;
    std::optional<std::uint64_t> timeout_sec;
    std::string kind;
    std::string model;
    base::json::Value params;
    std::string job;
    std::string page;
    static base::Result<AggReq> from_json(const base::json::Value& value);
};
base::Result<AggReq> read_agg_req(const base::json::Value& value);

// Field readers of the service's answers; a value that is not an object, or
// a member of another kind, gives none.
std::optional<std::int64_t> int_field(const base::json::Value& body, std::string_view name);
std::optional<double> float_field(const base::json::Value& body, std::string_view name);
std::optional<std::string> text_field(const base::json::Value& body, std::string_view name);
std::optional<bool> flag_field(const base::json::Value& body, std::string_view name);

// The body as JSON, null when it is not.
base::json::Value parse_or_null(std::string_view text);

// A "retry-after" header value: visible ASCII and tabs only, trimmed, a
// decimal integer with an optional sign; anything else 0.
std::int64_t retry_after_header(std::string_view value);

// The wait of a refused answer: 0 for 451; else the body's integer
// "retry_after_seconds" when 1 or more; else the header's when 1 or more
// (only when the caller reads it); else 0.
std::int64_t refusal_wait(unsigned status, const base::json::Value& body, std::optional<std::string_view> header);

// The service's own message in an answer: "detail", "message", "error",
// "reason" (a text, or an object's "message"); else a short plain body text
// (at most 200 characters, not "<" or "{" first); else empty.
std::string agg_error_message(const base::json::Value& body, std::string_view body_text);

// The user's sentence for a refused answer; never empty. A 401 also writes
// one line, without the key or the request, to the network journal.
std::string agg_error_text(unsigned status, const base::json::Value& body, std::string_view body_text);

// The sentence for a 401 of the service.
inline constexpr std::string_view kKeyRefusedText = "сервер не принял ключ учётной записи";

// A refused answer as an error: the status, agg_error_text and refusal_wait.
AggErr refusal_error(unsigned status, std::string_view body_text, std::optional<std::string_view> retry_header);

}  // namespace qn::agg
