#pragma once
// The one way of calling the maker's service: the routes in order, the
// cool-down after failures, one journal line per attempt, and short error
// codes ("net:cooldown:{s}", "net:timeout", "net:cert", "net:dns",
// "net:tls", "net:connect", "net:other").
#include <chrono>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "net/http_request.h"
#include "net/routes.h"

namespace qn::net {

struct ServiceCall {
    std::string label;  // journal label, e.g. "закрытие обращения"
    std::string method = "GET";
    std::string path;   // appended to the route's base address
    std::chrono::seconds timeout{15};  // per attempt, the whole exchange
    HeaderList query;
    std::optional<base::json::Value> json;  // sent as application/json
    HeaderList headers;                     // e.g. Idempotency-Key; a value with a control byte fails the attempt's preparation
    // The longest body read; a longer one ends the call with "net:other"
    // and its size in the answer line. None: no limit.
    std::optional<std::size_t> max_body;
    // The answer line names the status with its reason phrase ("HTTP 404 Not Found").
    bool reason_phrase = false;
    // A body taken piece by piece instead of kept: each handler sees the
    // final answer's head, its pieces and the ticks of the transfer, and may
    // stop it (its false ends the call as a transport failure the caller
    // tells by its own flag). A streamed body comes as the server sends it,
    // without compression, so that its announced length counts the pieces.
    const StreamHandlers* stream = nullptr;
};

// The routes to try, the one that answered last first.
std::vector<RouteId> service_routes();

// Where a failed attempt is recorded besides the journal: called with the
// detail "entry={route id} code={code}". The shell points it at the action
// log (area "app", kind "net", name "net.fail", ok false). Empty: nowhere.
using NetFailSink = std::function<void(std::string_view detail)>;
void set_net_fail_sink(NetFailSink sink);

// Scheme, "://", host and path of an address; port, user, query and fragment left out.
std::string url_log_text(std::string_view url);

// The first HTTP answer of any status, body read within the time-out; or an
// error code (the message of the error). An answer whose body breaks off or
// passes max_body still counts as the route's answer (route kept, cool-down
// cleared, no further route) and fails with the transport code, or
// "net:other" for the size. With `stream` the answer holds no body.
base::Result<HttpResponse> service_call(const ServiceCall& call, std::stop_token stop = {});

// The common reading of an answer: 2xx parsed as JSON, else "http:{status}";
// a body that is not JSON gives "net:parse".
base::Result<base::json::Value> read_json_answer(const HttpResponse& response);

// A GET to `url` on the client the service's own address gets now, with a
// total time-out and the header "x-qn-key"; not sent, no routes, no journal.
HttpRequest service_get_keyed(std::string_view url, std::string_view key, std::chrono::seconds timeout);

}  // namespace qn::net
