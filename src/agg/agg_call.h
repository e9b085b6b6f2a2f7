#pragma once
// What every paid AI call shares: the service's address (https only for
// anything keyed), the account key and the offer check as errors, one send
// with a bounded answer, and the scale of the time-outs (tests shrink it).
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "agg/agg_records.h"
#include "net/http_request.h"

namespace qn::agg {

// "https://" and the service host.
std::string service_base();
// The service's base address followed by `path`; refused when the base is
// not https, so that the key never leaves in clear text.
std::expected<std::string, AggErr> keyed_url(std::string_view base, std::string_view path);

// The account key, or {401, a Russian sentence, 0}.
std::expected<std::string, AggErr> account_key_for_call();
inline constexpr std::string_view kNoKeyText = "нет ключа учётной записи: войдите в учётную запись";
// A paid job without an idempotency key is a fault of the caller: never sent.
inline constexpr std::string_view kNoIdempotencyKey = "внутренняя ошибка: запрос без ключа идемпотентности";

// {451, "legal:offer", 0} while the offer is not accepted at its current version.
std::optional<AggErr> offer_refusal();

// The time-out of a call: `seconds` at the current scale.
std::chrono::milliseconds scaled(std::chrono::seconds seconds);
// Milliseconds that stand for one second (1000; tests use less).
void set_time_scale(std::chrono::milliseconds per_second);

// Answers longer than this are cut off as failures.
inline constexpr std::size_t kMaxAnswerBytes = 64u << 20;

// One request, sent once; its whole answer, body bounded by kMaxAnswerBytes
// (a longer one fails as no answer).
std::expected<net::HttpResponse, net::TransportError> send_once(net::HttpRequest request);

// A request that carries the key: https only, redirects included, and none followed.
void keep_key_on_service(net::HttpRequest& request);

// A refused answer (outside 2xx) as its error; none for a success.
// `header_wait` reads "retry-after" when the body names no wait.
std::optional<AggErr> refused(const net::HttpResponse& response, bool header_wait);

}  // namespace qn::agg
