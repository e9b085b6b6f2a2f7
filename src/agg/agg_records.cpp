/*
 * Turns the paid AI calls' data into JSON and back, and a refused answer into an AggErr. Reading
 * is strict for our own records: read_agg_req and read_agg_error stop at the first bad member and
 * return its error. It is lenient for the service's answers, where the field readers give none and
 * the next source is tried. refusal_error ties the second half together: it parses the body once,
 * then agg_error_text picks the sentence and refusal_wait the pause. The functions share no state;
 * the one side effect is the journal line for a 401.
 */
#include "agg/agg_records.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "base/text.h"
#include "net/netlog.h"

namespace qn::agg {

using base::json::Record;
using base::json::Value;

AggErr local_error(std::string message) { return AggErr{0, std::move(message), 0}; }

Record agg_error_value(const AggErr& error) {
    Record out = Record::object();
    out["code"] = error.code;
    out["message"] = error.message;
    out["retry_after_seconds"] = error.retry_after_seconds;
    return out;
}

std::string write_agg_error(const AggErr& error) { return base::json::write(agg_error_value(error)); }

// Both written forms end in the same three pointers, so the checks below exist once.
// {"code":429,"message":"x","retry_after_seconds":30} and [429,"x",30] read as the same error. The
// pointers look into `value`, which must outlive them.
base::Result<AggErr> read_agg_error(const Value& value) {
    const Value* code = nullptr;
    const Value* message = nullptr;
    const Value* wait = nullptr;
    if (value.is_object()) {
        for (auto [name, slot] : {std::pair{"code", &code}, {"message", &message}, {"retry_after_seconds", &wait}}) {
            auto it = value.find(name);
            if (it == value.end()) return std::unexpected(base::json::missing_field(name));
            *slot = &*it;
        }
    } else if (value.is_array()) {
        if (value.size() != 3) return std::unexpected(base::json::invalid_length(value.size(), "3 elements"));
        code = &value[0];
        message = &value[1];
        wait = &value[2];
    } else {
        return std::unexpected(base::json::invalid_type(value, "an error record"));
    }
    auto c = base::json::as_u64(*code);
    if (!c) return std::unexpected(c.error());
    // Checked before the cast: 65536 would otherwise be cut to 0, the code that local_error uses
    // for a failure on this side.
    if (*c > std::numeric_limits<std::uint16_t>::max()) {
        return std::unexpected(base::json::invalid_value(*code, "u16"));
    }
    auto m = base::json::as_string(*message);
    if (!m) return std::unexpected(m.error());
    auto w = base::json::as_i64(*wait);
    if (!w) return std::unexpected(w.error());
    return AggErr{static_cast<std::uint16_t>(*c), std::move(*m), *w};
}

AggErr agg_error_from_text(std::string_view text) {
    std::string_view rest = text;
    while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t' || rest[0] == '\r' || rest[0] == '\n')) {
        rest.remove_prefix(1);
    }
    // Only text that opens like an object or array is worth parsing. Text that parses but is no
    // full error record, such as {"code":5}, falls through and is kept whole as the message, its
    // leading blanks included.
    if (!rest.empty() && (rest[0] == '{' || rest[0] == '[')) {
        if (auto parsed = base::json::parse(rest)) {
            if (auto error = read_agg_error(*parsed)) return *error;
        }
    }
    return local_error(std::string(text));
}

Record agg_usage_value(const AggUsage& usage) {
    Record out = Record::object();
    out["result"] = usage.result;
    out["credits_charged"] = usage.credits_charged;
    out["credits_left"] = usage.credits_left;
    out["tokens_in"] = usage.tokens_in;
    out["tokens_out"] = usage.tokens_out;
    // JSON has no way to write NaN or infinity, so such a charge is written as null, just like an
    // absent one.
    if (usage.tokens_charged && std::isfinite(*usage.tokens_charged)) {
        out["tokens_charged"] = *usage.tokens_charged;
    } else {
        out["tokens_charged"] = nullptr;
    }
    if (usage.token_rate_kopecks) {
        out["token_rate_kopecks"] = *usage.token_rate_kopecks;
    } else {
        out["token_rate_kopecks"] = nullptr;
    }
    return out;
}

namespace {

// Fetches one member by position from an array or by name from an object. The fallback serves only
// a member that is absent; one that is present but null still goes to `read`, which decides
// whether null is acceptable.
template <class T>
base::Result<T> element(const Value& value, std::size_t index, std::string_view name, bool required,
                        base::Result<T> (*read)(const Value&), T fallback) {
    const Value* member = nullptr;
    if (value.is_array()) {
        if (index < value.size()) member = &value[index];
    } else if (auto it = value.find(std::string(name)); it != value.end()) {
        member = &*it;
    }
    if (member == nullptr) {
        if (required) return std::unexpected(base::json::missing_field(name));
        return fallback;
    }
    return read(*member);
}

base::Result<std::string> read_text(const Value& v) { return base::json::as_string(v); }
base::Result<Value> read_any(const Value& v) { return v; }
// Null means no time-out. The array form needs this: the time-out sits second, ahead of the
// required kind and model, so it cannot be left out there, as in ["k",null,"image","m"].
base::Result<std::optional<std::uint64_t>> read_timeout(const Value& v) {
    if (v.is_null()) return std::optional<std::uint64_t>{};
    auto n = base::json::as_u64(v);
    if (!n) return std::unexpected(n.error());
    return std::optional<std::uint64_t>{*n};
}

}  // namespace

base::Result<AggReq> AggReq::from_json(const Value& value) { return read_agg_req(value); }

base::Result<AggReq> read_agg_req(const Value& value) {
    // The shape is settled first because `element` tells only arrays from the rest and looks up
    // names in whatever else it gets. Four elements reach the model, the last required member; the
    // other three may be cut off from the end.
    if (value.is_array()) {
        if (value.size() < 4 || value.size() > 7) {
            return std::unexpected(base::json::invalid_length(value.size(), "4 to 7 elements"));
        }
    } else if (!value.is_object()) {
        return std::unexpected(base::json::invalid_type(value, "struct AggReq"));
    }
    AggReq req;
    auto key = element<std::string>(value, 0, "idempotency_key", true, read_text, {});
    if (!key) return std::unexpected(key.error());
    auto timeout = element<std::optional<std::uint64_t>>(value, 1, "timeout_sec", false, read_timeout, {});
    if (!timeout) return std::unexpected(timeout.error());
    auto kind = element<std::string>(value, 2, "kind", true, read_text, {});
    if (!kind) return std::unexpected(kind.error());
    auto model = element<std::string>(value, 3, "model", true, read_text, {});
    if (!model) return std::unexpected(model.error());
    auto params = element<Value>(value, 4, "params", false, read_any, Value());
    if (!params) return std::unexpected(params.error());
    auto job = element<std::string>(value, 5, "job", false, read_text, {});
    if (!job) return std::unexpected(job.error());
    auto page = element<std::string>(value, 6, "page", false, read_text, {});
    if (!page) return std::unexpected(page.error());
    // The request is filled only once each member has been read, so a failure never leaves a
    // half-filled one.
    req.idempotency_key = std::move(*key);
    req.timeout_sec = *timeout;
    req.kind = std::move(*kind);
    req.model = std::move(*model);
    req.params = std::move(*params);
    req.job = std::move(*job);
    req.page = std::move(*page);
    return req;
}

namespace {

// The pointer refers into `body` and is good only as long as the body lives unchanged.
const Value* member(const Value& body, std::string_view name) {
    if (!body.is_object()) return nullptr;
    auto it = body.find(std::string(name));
    return it == body.end() ? nullptr : &*it;
}

}  // namespace

std::optional<std::int64_t> int_field(const Value& body, std::string_view name) {
    const Value* v = member(body, name);
    if (v == nullptr) return std::nullopt;
    // The JSON library stores signed and unsigned integers apart and counts both as integers,
    // hence the second test. A number with a fraction part, even 30.0, is neither and gives none.
    if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        // A value above 9223372036854775807 gives none; cast blindly it would turn negative.
        if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(u);
        }
    }
    return std::nullopt;
}

std::optional<double> float_field(const Value& body, std::string_view name) {
    const Value* v = member(body, name);
    // Integers pass too, so 5 reads as 5.0.
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return v->get<double>();
}

std::optional<std::string> text_field(const Value& body, std::string_view name) {
    const Value* v = member(body, name);
    if (v == nullptr || !v->is_string()) return std::nullopt;
    return v->get<std::string>();
}

std::optional<bool> flag_field(const Value& body, std::string_view name) {
    const Value* v = member(body, name);
    if (v == nullptr || !v->is_boolean()) return std::nullopt;
    return v->get<bool>();
}

// A body that fails to parse and a body that is the literal null come out alike; the field readers
// then find nothing in either.
Value parse_or_null(std::string_view text) {
    auto parsed = base::json::parse(text);
    return parsed ? std::move(*parsed) : Value();
}

std::int64_t retry_after_header(std::string_view value) {
    for (char c : value) {
        const auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 0x20 && u < 0x7f))) return 0;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    // from_chars takes a minus but no plus, so one plus is removed by hand: "+30" gives 30. A
    // second plus is refused on the next line.
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty() || value.front() == '+') return 0;
    std::int64_t out = 0;
    auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), out);
    // The number must fill the whole text. "30s", an HTTP date and a value too large for 64 bits
    // all give 0, not a partial number.
    if (ec != std::errc() || end != value.data() + value.size()) return 0;
    return out;
}

std::int64_t refusal_wait(unsigned status, const Value& body, std::optional<std::string_view> header) {
    // Comes first, so a 451 has no wait even when its body or header names one.
    if (status == 451) return 0;
    // A zero or negative wait in the body does not end the search: with 0 in the body and "30" in
    // the header the answer is 30.
    if (auto w = int_field(body, "retry_after_seconds"); w && *w >= 1) return *w;
    if (header) {
        if (auto h = retry_after_header(*header); h >= 1) return h;
    }
    return 0;
}

std::string agg_error_message(const Value& body, std::string_view body_text) {
    if (body.is_object()) {
        // The order is the priority. A name whose text is blank or of another kind is passed over,
        // so {"detail":" ","error":{"message":"busy"}} gives "busy".
        for (const char* name : {"detail", "message", "error", "reason"}) {
            const Value* v = member(body, name);
            if (v == nullptr) continue;
            if (v->is_string()) {
                auto t = base::text::trim_unicode(v->get_ref<const std::string&>());
                if (!t.empty()) return std::string(t);
            } else if (v->is_object()) {
                if (auto inner = text_field(*v, "message")) {
                    auto t = base::text::trim_unicode(*inner);
                    if (!t.empty()) return std::string(t);
                }
            }
        }
    }
    auto t = base::text::trim_unicode(body_text);
    // Keeps an HTML page or a raw JSON object out of the sentence shown to the user. The length is
    // counted in characters, not bytes, so Cyrillic text gets the same room as Latin.
    if (!t.empty() && t.front() != '<' && t.front() != '{' && base::text::scalar_count(t) <= 200) {
        return std::string(t);
    }
    return {};
}

namespace {

// The default case gives each status a sentence, which is why agg_error_text is never empty
// outside its two marked forms.
std::string_view base_text(unsigned status) {
    switch (status) {
        case 400: return "запрос не принят сервером";
        case 401: return kKeyRefusedText;
        case 402: return "недостаточно средств";
        case 409: return "этот запрос уже выполняется";
        case 413: return "запрос слишком большой";
        case 429: return "лимит генераций достигнут";
        case 500:
        case 502:
        case 503:
        case 504: return "не получилось сгенерировать, попробуйте ещё раз";
        default: return "сервер отказал";
    }
}

// Control characters (C0, DEL and C1) dropped, at most `max` scalars kept.
std::string journal_safe(std::string_view text, std::size_t max) {
    std::string out;
    std::size_t kept = 0;
    // The limit counts kept characters, so dropped ones use up none of it, and cutting between
    // whole characters never splits a UTF-8 sequence.
    for (std::size_t pos = 0; pos < text.size() && kept < max;) {
        auto d = base::text::decode_at(text, pos);
        pos += d.length;
        if (d.scalar <= 0x1f || (d.scalar >= 0x7f && d.scalar <= 0x9f)) continue;
        base::text::append_utf8(out, d.scalar);
        ++kept;
    }
    return out;
}

}  // namespace

// Two refusals become marked strings with colon-separated parts in place of a sentence, and they
// return before the general text is built. Both need the status and the body's "error" to match; a
// 429 with another error gets the ordinary sentence.
std::string agg_error_text(unsigned status, const Value& body, std::string_view body_text) {
    const auto error = text_field(body, "error");
    if (status == 451 && error == "rkn_pending") {
        auto message = text_field(body, "message").value_or("");
        return "rkn_pending:" + std::string(base::text::trim_unicode(message));
    }
    if (status == 429 && error == "hourly_limit_reached") {
        auto limit = int_field(body, "limit").value_or(0);
        std::string kind;
        // Keeping only a to z, at most 16 letters, means the kind can never bring in a colon and
        // shift the parts. A limit of 20 for "image" gives "hourly_limit_reached:20:image"; a
        // missing or negative limit is written as 0.
        for (char c : text_field(body, "kind").value_or("")) {
            if (c >= 'a' && c <= 'z' && kind.size() < 16) kind += c;
        }
        return "hourly_limit_reached:" + std::to_string(limit > 0 ? limit : 0) + ":" + kind;
    }
    const std::string message = agg_error_message(body, body_text);
    // Only the journal gets the shortened, cleaned copy; the returned sentence carries the message
    // in full.
    if (status == 401) {
        std::string said = journal_safe(message, 160);
        net::netlog_push("агрегатор: 401 от сервера — " + (said.empty() ? std::string("(тело пустое)") : said));
    }
    std::string out(base_text(status));
    if (!message.empty()) out += ": " + message;
    return out;
}

// Call it once per refused answer, since each call for a 401 adds a journal line. The raw text
// goes along with the parsed body because a plain-text refusal parses to null and its message can
// come only from the text.
AggErr refusal_error(unsigned status, std::string_view body_text, std::optional<std::string_view> retry_header) {
    const Value body = parse_or_null(body_text);
    return AggErr{static_cast<std::uint16_t>(status), agg_error_text(status, body, body_text),
                  refusal_wait(status, body, retry_header)};
}

}  // namespace qn::agg
