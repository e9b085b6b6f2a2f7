#pragma once
// One HTTP request on a shared client: prepared, sent and answered.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "net/http_client.h"

namespace qn::net {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    ClientPtr client;  // null: client_for_url(url) at send time
    std::string method = "GET";
    std::string url;
    HeaderList query;    // appended to the address, percent-encoded
    HeaderList headers;  // sent as given
    std::optional<std::string> body;
    // A body pulled piece by piece (uploads), used in place of `body`: its
    // announced length and the reader, which fills the span and gives the
    // bytes written (0 at the end) or the text of a read error.
    struct BodyStream {
        std::uint64_t size = 0;
        std::function<std::expected<std::size_t, std::string>(std::span<char>)> read;
        std::size_t piece = 0;  // the client's own upload buffer size; 0: the library's default
    };
    std::optional<BodyStream> body_stream;
    // Replaces the client's total time-out for this request (0: none).
    std::optional<std::chrono::milliseconds> total_timeout;
    // Offer compressed bodies and unpack them (send() does); off for
    // downloads, whose Content-Length must count the bytes written.
    bool accept_compressed = false;
    // The only schemes the request may use, redirects included, as libcurl
    // names them ("http,https"). None: the library's defaults.
    std::optional<std::string> protocols;
    // Off for servers the user names: an answer that points elsewhere is
    // reported as it stands, never followed to another host.
    bool follow_redirects = true;
};

struct HttpHead {
    unsigned status = 0;
    HeaderList headers;  // names as the server wrote them
    std::optional<std::uint64_t> content_length;

    // The first header of this name, compared without letter case.
    std::optional<std::string> header(std::string_view name) const;
};

struct HttpResponse {
    HttpHead head;
    std::string body;
    unsigned status() const { return head.status; }
};

// The body as UTF-8 text, decoded from the charset that Content-Type names
// (UTF-8 when it names none or one the system does not know); malformed
// sequences become U+FFFD.
std::string body_text(const HttpResponse& response);

// A request that got no HTTP answer: libcurl's code and its description.
struct TransportError {
    int code = 0;  // a CURLcode
    std::string description;
};

// The address with the query appended, checked by the URL parser; the
// parser's message when it is not a usable address.
base::Result<std::string> prepared_url(const HttpRequest& request);

// Refuses a header whose value holds a control byte other than the
// horizontal tab (it would split or corrupt the request). The message names
// the header, never its value, which may be a secret.
base::Result<void> check_header_values(const HeaderList& headers);

// The standard reason phrase of an HTTP status, "<unknown status code>" for one without.
std::string_view http_reason_phrase(unsigned status);

// Callbacks of a streamed request. Each returns false to stop the transfer,
// which then ends with a transport error the caller recognises by its own flag.
struct StreamHandlers {
    std::function<bool(const HttpHead&)> on_head;   // once, for the final answer
    std::function<bool(std::string_view)> on_chunk;
    std::function<bool()> on_tick;  // about ten times a second or more often, also while idle
};

// A stop request ends the transfer at once (CURLE_ABORTED_BY_CALLBACK).
std::expected<void, TransportError> perform(const HttpRequest& request, StreamHandlers& handlers,
                                            std::stop_token stop = {});

// The whole answer in memory (for service calls and small documents).
std::expected<HttpResponse, TransportError> send(const HttpRequest& request, std::stop_token stop = {});

// Codes of transport errors that this layer makes without libcurl.
inline constexpr int kUnpreparedRequest = -1;

}  // namespace qn::net
