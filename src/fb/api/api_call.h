#pragma once
// The one way the review side calls the review service: the account key in
// "x-qn-key", the routes, cool-down and journal of the network client, and
// every outcome turned into the parsed JSON answer or one FbError.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "net/service_call.h"

namespace qn::fb {

// A service answer body is read up to this size; a longer one is "net:other".
inline constexpr std::size_t kFbReplyLimit = std::size_t{32} << 20;

struct FbRequest {
    std::string method;         // "GET", "POST", "DELETE"
    std::string path_template;  // "/v1/fb/threads/{id}/close": the journal label only
    std::string path;           // what is sent, placeholders filled
    std::optional<base::json::Value> body;             // sent as JSON, members in byte order
    std::optional<std::string> idempotency_key;        // "Idempotency-Key" on every attempt
    std::vector<std::pair<std::string, std::string>> query;  // in this order, form-encoded
    std::string key;                                   // the account key; only ever in "x-qn-key"
    std::chrono::seconds timeout{60};                  // each attempt, body included
};

// The parsed body of a 2xx answer (null for an empty or blank one), or the
// error: the service's own for other statuses, "net:…" codes otherwise.
// Every failure but a bad method also writes "fb.req.fail" to the action log.
FbResult<base::json::Value> fb_api_call(const FbRequest& request, std::stop_token stop = {});

// "фидбэк {method} {path_template}".
std::string fb_call_label(const FbRequest& request);

// The network client's description of the request: the label, the headers
// "x-qn-key" and "Idempotency-Key", the query on the path, the JSON body.
// A header value the network client cannot send fails every route's
// preparation there, which ends the call as "net:other".
net::ServiceCall build_fb_request(const FbRequest& request);

// True for an HTTP method token ("GET", "PATCH", "X-CUSTOM").
bool is_http_method_token(std::string_view method);

// The FbError of an answer whose status is outside 200..299.
FbError parse_fb_error_body(std::uint16_t status, std::string_view body);

// Writes "fb.req.fail" (area "review", kind "net") unless the code is
// "fb_disabled"; gives the error back unchanged.
FbError note_fb_request_failure(FbError error);

// The detail code of "fb.req.fail": the first two ":" pieces, only
// [A-Za-z0-9._:-], at most 40 characters, "other" when nothing is left.
std::string fb_failure_slug(std::string_view code);

}  // namespace qn::fb
