/*
 * Runs HTTP requests over curl and hands the answer to the caller's handlers as it arrives.
 * perform checks the URL and headers, sets up an easy handle from the client's options and then
 * the request's own, and run_transfer drives it until curl reports the end or a stop is requested.
 * Meanwhile curl calls back into the functions here, which share one Transfer on perform's stack;
 * the head is closed and reported before body chunks are passed on. A handler ends the transfer by
 * returning false, which perform reports as an error. send is the buffered form, collecting head
 * and body through perform.
 */
#include "net/http_request.h"

#include <curl/curl.h>
#include <iconv.h>

#include <cerrno>
#include <charconv>
#include <memory>

#include "base/percent.h"
#include "base/text.h"
#include "net/curl_global.h"

namespace qn::net {

// Names match in any letter case; when a header is repeated, the first one wins.
std::optional<std::string> HttpHead::header(std::string_view name) const {
    const std::string wanted = base::text::lowercase_ascii(name);
    for (const auto& [n, v] : headers) {
        if (base::text::lowercase_ascii(n) == wanted) return v;
    }
    return std::nullopt;
}

base::Result<std::string> prepared_url(const HttpRequest& request) {
    std::string url(base::text::trim_unicode(request.url));
    if (!request.query.empty()) {
        url += url.find('?') == std::string::npos ? '?' : '&';
        bool first = true;
        for (const auto& [k, v] : request.query) {
            if (!first) url += '&';
            url += base::percent_encode(k) + "=" + base::percent_encode(v);
            first = false;
        }
    }
    curl_global();
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> parsed(curl_url(), &curl_url_cleanup);
    if (!parsed) return base::fail("out of memory");
    // With no flags set curl does not guess a scheme, so "host/path" fails here.
    if (auto rc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0); rc != CURLUE_OK) {
        return base::fail(curl_url_strerror(rc));
    }
    return url;
}

namespace {

// The charset parameter of a Content-Type value, lower-cased, quotes removed.
std::string charset_of(std::string_view type) {
    // The value of 'text/html; Charset="ISO-8859-1"; x=1' comes out as iso-8859-1; without the
    // parameter the result is empty.
    const std::string lower = base::text::lowercase_ascii(type);
    auto at = lower.find("charset=");
    if (at == std::string::npos) return {};
    std::string_view value = std::string_view(lower).substr(at + 8);
    value = value.substr(0, value.find(';'));
    value = base::text::trim_unicode(value);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<std::string> convert_to_utf8(std::string_view bytes, const std::string& charset) {
    iconv_t cd = iconv_open("UTF-8", charset.c_str());
    // iconv does not know the charset; body_text then treats the bytes as UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string out;
    std::string in(bytes);
    char* src = in.data();
    std::size_t left = in.size();
    char buffer[4096];
    // iconv moves src and left past what it has converted, so each round resumes where the last
    // one ended.
    while (left > 0) {
        char* dst = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, &src, &left, &dst, &room);
        out.append(buffer, static_cast<std::size_t>(dst - buffer));
        if (rc != static_cast<std::size_t>(-1)) continue;
        // The output buffer is full, which is no error: its content has been appended and the next
        // round starts with an empty one.
        if (errno == E2BIG) continue;
        out += "\xEF\xBF\xBD";  // a byte the charset does not have, or one cut short at the end
        // iconv stops at the offending byte without passing it; stepping over exactly one byte
        // keeps the loop from spinning and lets the text after it convert.
        ++src;
        --left;
    }
    iconv_close(cd);
    return out;
}

}  // namespace

// A missing, UTF-8 or unknown charset takes the last line. Both paths end in to_valid_utf8, so
// converted text gets the same treatment as raw bytes.
std::string body_text(const HttpResponse& response) {
    const std::string charset = charset_of(response.head.header("content-type").value_or(""));
    if (!charset.empty() && charset != "utf-8" && charset != "utf8") {
        if (auto converted = convert_to_utf8(response.body, charset)) return base::text::to_valid_utf8(*converted);
    }
    return base::text::to_valid_utf8(response.body);
}

// perform joins name and value into one line, which a line break in the value would split in two.
// The error names the first bad header but leaves its value out.
base::Result<void> check_header_values(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        for (unsigned char c : value) {
            if ((c < 0x20 && c != '\t') || c == 0x7f) return base::fail("invalid value of the header " + name);
        }
    }
    return {};
}

// A linear search, so the order of the table does not matter. The views point at string literals
// and stay valid for the whole run; a status not listed, such as 299, gives the placeholder.
std::string_view http_reason_phrase(unsigned status) {
    static constexpr std::pair<unsigned, std::string_view> phrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {102, "Processing"}, {103, "Early Hints"},
        {200, "OK"}, {201, "Created"}, {202, "Accepted"}, {203, "Non-Authoritative Information"},
        {204, "No Content"}, {205, "Reset Content"}, {206, "Partial Content"}, {207, "Multi-Status"},
        {208, "Already Reported"}, {226, "IM Used"}, {300, "Multiple Choices"}, {301, "Moved Permanently"},
        {302, "Found"}, {303, "See Other"}, {304, "Not Modified"}, {305, "Use Proxy"},
        {307, "Temporary Redirect"}, {308, "Permanent Redirect"}, {400, "Bad Request"}, {401, "Unauthorized"},
        {402, "Payment Required"}, {403, "Forbidden"}, {404, "Not Found"}, {405, "Method Not Allowed"},
        {406, "Not Acceptable"}, {407, "Proxy Authentication Required"}, {408, "Request Timeout"},
        {409, "Conflict"}, {410, "Gone"}, {411, "Length Required"}, {412, "Precondition Failed"},
        {413, "Payload Too Large"}, {414, "URI Too Long"}, {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"}, {417, "Expectation Failed"}, {418, "I'm a teapot"},
        {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"}, {424, "Failed Dependency"},
        {426, "Upgrade Required"}, {428, "Precondition Required"}, {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"}, {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"}, {501, "Not Implemented"}, {502, "Bad Gateway"},
        {503, "Service Unavailable"}, {504, "Gateway Timeout"}, {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"}, {508, "Loop Detected"},
        {510, "Not Extended"}, {511, "Network Authentication Required"}, {425, "Too Early"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return phrase;
    }
    return "<unknown status code>";
}

namespace {

// The state of one transfer. curl runs the callbacks on the thread that drives the transfer, so
// nothing here is locked, and the object must outlive the run.
struct Transfer {
    StreamHandlers* handlers = nullptr;
    std::stop_token stop;
    CURL* easy = nullptr;
    HttpHead head;
    // Once set, later header lines are passed over and on_head is not called again.
    bool head_done = false;
    // Belongs to the answer being read; a new status line resets it.
    bool saw_location = false;
    const HttpRequest::BodyStream* body_stream = nullptr;
    bool follows = true;  // redirects are followed (not with a streamed body)
    // Set by on_read; perform prefers it to curl's own text.
    std::optional<std::string> read_error;
};

std::string_view trim_line(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    return line;
}

std::optional<std::uint64_t> parse_length(std::string_view text) {
    text = base::text::trim_unicode(text);
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text: "12, 12", an empty value or one beyond 64 bits gives no
    // length instead of a partial one.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// True when the transfer goes on.
bool finish_head(Transfer& t) {
    long code = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &code);
    // Code 0 means curl has no HTTP status to report; it counts as final and is passed on as
    // status 0.
    if (code < 200 && code != 0) return true;             // an interim answer; the real one follows
    // head_done stays false, so the next answer is read afresh. A 302 without Location, or any
    // redirect while following is off, goes to the handler as the answer.
    if (code >= 300 && code < 400 && t.saw_location && t.follows) return true;  // followed by curl
    t.head.status = static_cast<unsigned>(code);
    // With a transfer encoding the announced length does not bound the body, so it is not taken
    // over.
    if (auto len = t.head.header("content-length"); len && !t.head.header("transfer-encoding")) {
        t.head.content_length = parse_length(*len);
    }
    // Set before the handler is asked, so even a handler that refuses is not called a second time.
    t.head_done = true;
    return !t.handlers->on_head || t.handlers->on_head(t.head);
}

// curl delivers one complete header line per call, without a terminating null. Returning anything
// but n makes curl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.head_done) return n;  // trailers
    std::string_view line = trim_line(std::string_view(data, n));
    // A status line starts a new answer, so headers of an interim or redirecting one do not mix
    // with those that follow.
    if (line.starts_with("HTTP/")) {
        t.head.headers.clear();
        t.saw_location = false;
        return n;
    }
    // The empty line ends the head; returning 0 after a refusal makes curl fail with a write
    // error.
    if (line.empty()) return finish_head(t) ? n : 0;
    if (auto colon = line.find(':'); colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        std::string value(base::text::trim_unicode(line.substr(colon + 1)));
        if (base::text::lowercase_ascii(name) == "location") t.saw_location = true;
        t.head.headers.emplace_back(std::move(name), std::move(value));
    }
    return n;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    // Closes the head if no empty line has done so, so that on_head comes before the first chunk.
    if (!t.head_done && !finish_head(t)) return 0;
    // The view points into curl's buffer and holds only during the call; a handler that keeps the
    // bytes must copy them.
    if (t.handlers->on_chunk && !t.handlers->on_chunk(std::string_view(data, n))) return 0;
    return n;
}

// Any non-zero result makes curl end the transfer as aborted by a callback. The stop token is
// asked first, so on_tick is not called once a stop is requested.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& t = *static_cast<Transfer*>(user);
    if (t.stop.stop_requested()) return 1;
    if (t.handlers->on_tick && !t.handlers->on_tick()) return 1;
    return 0;
}

// A count of 0 tells curl that the body has ended; the span limits the reader to the room curl
// offers.
std::size_t on_read(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    auto got = t.body_stream->read(std::span<char>(data, size * count));
    if (!got) {
        // The abort code carries no reason, so the reader's text is kept here for perform.
        t.read_error = std::move(got.error());
        return CURL_READFUNC_ABORT;
    }
    return *got;
}

void set_method(CURL* easy, const HttpRequest& request) {
    const std::string method = base::text::lowercase_ascii(request.method);
    if (method == "get") {
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    } else if (method == "head") {
        // More than a method name: it also tells curl not to wait for a body, which a HEAD answer
        // lacks even when it announces a length.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (method == "post") {
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
    } else {
        // The caller's spelling is sent, not the lower-cased copy.
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    if (request.body_stream) {
        curl_easy_setopt(easy, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(easy, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(request.body_stream->size));
        if (request.body_stream->piece > 0) {
            curl_easy_setopt(easy, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(request.body_stream->piece));
        }
    } else if (request.body) {
        // The explicit size lets the body contain null bytes. curl does not copy the data, so the
        // request must stay unchanged until the transfer ends.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, request.body->data());
    } else if (method == "post") {
        // Without an explicit empty body curl would fetch the POST data through its read callback,
        // which by default reads standard input.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t{0});
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, "");
    }
}

using Easy = std::unique_ptr<CURL, decltype(&curl_easy_cleanup)>;
using Slist = std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)>;
using Multi = std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)>;

// The longest the transfer waits for its sockets before the callbacks are
// asked again; also the cadence of on_tick while nothing arrives.
constexpr int kTickMs = 100;

// Drives the transfer to its end. A stop request wakes the wait at once, so
// an abandoned request lets go of its connection without waiting for a tick.
CURLcode run_transfer(CURL* easy, const std::stop_token& stop) {
    Multi multi(curl_multi_init(), &curl_multi_cleanup);
    if (!multi) return CURLE_OUT_OF_MEMORY;
    if (curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    CURLcode result = CURLE_OK;
    {
        // curl_multi_wakeup may be called from another thread, unlike the other calls here. The
        // callback's destructor waits for a wake-up in progress, so none can reach the multi
        // handle after it is freed. If the stop came earlier, the lambda runs right here.
        std::stop_callback wake(stop, [m = multi.get()] { curl_multi_wakeup(m); });
        for (bool done = false; !done;) {
            int running = 0;
            if (curl_multi_perform(multi.get(), &running) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
                if (message->msg != CURLMSG_DONE) continue;
                result = message->data.result;
                done = true;
            }
            // Tested before the stop request: a transfer that finished just as the stop came keeps
            // its real result.
            if (done) break;
            // Catches a stop that came after this round's callbacks, before the thread goes to
            // wait.
            if (stop.stop_requested()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            // Returns on socket activity, on a wake-up or after kTickMs, whichever comes first.
            if (curl_multi_poll(multi.get(), nullptr, 0, kTickMs, nullptr) != CURLM_OK) {
                result = CURLE_FAILED_INIT;
                break;
            }
        }
    }
    // Also reached when the loop broke off early; the easy handle belongs to perform and must be
    // detached before either handle is freed.
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

// Blocks until the transfer is over, and the handlers run on the calling thread. Failures found
// before sending carry kUnpreparedRequest, or a curl code when curl could not set the request up.
std::expected<void, TransportError> perform(const HttpRequest& request, StreamHandlers& handlers, std::stop_token stop) {
    auto url = prepared_url(request);
    if (!url) return std::unexpected(TransportError{kUnpreparedRequest, url.error().message});
    if (auto valid = check_header_values(request.headers); !valid) {
        return std::unexpected(TransportError{kUnpreparedRequest, valid.error().message});
    }
    // Holding the pointer keeps the client alive if drop_shared_clients runs meanwhile. It is
    // declared before the easy handle and so destroyed after it, as the client's share requires.
    ClientPtr client = request.client ? request.client : client_for_url(*url);
    Easy easy(curl_easy_init(), &curl_easy_cleanup);
    if (!easy) return std::unexpected(TransportError{CURLE_FAILED_INIT, "cannot create a request"});
    CURL* h = easy.get();
    // Must come before the request's own settings, which override it: a request limit of two hours
    // replaces a client's 60 seconds.
    client->apply(h, *url);
    curl_easy_setopt(h, CURLOPT_URL, url->c_str());
    set_method(h, request);
    // An empty string offers each encoding this curl was built with and turns on decoding, so
    // on_chunk sees the unpacked bytes.
    if (request.accept_compressed) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (request.protocols) {
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, request.protocols->c_str());
        // Redirects have their own list; without this line one could lead to a scheme the request
        // does not allow.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, request.protocols->c_str());
    }
    if (!request.follow_redirects) curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    if (request.total_timeout) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));

    Slist headers(nullptr, &curl_slist_free_all);
    // curl_slist_append returns the list's head, usually the pointer already owned; releasing it
    // before the reset keeps the list from being freed while in use. On failure the old list is
    // untouched and still owned.
    const auto append_line = [&headers](const std::string& line) {
        curl_slist* grown = curl_slist_append(headers.get(), line.c_str());
        if (grown == nullptr) return false;
        static_cast<void>(headers.release());
        headers.reset(grown);
        return true;
    };
    bool listed = true;
    for (const auto& [name, value] : request.headers) {
        // curl reads "Name:" with nothing after it as an order to remove the header, and "Name;"
        // as a header with an empty value. After one failed append the rest are skipped.
        listed = listed && append_line(value.empty() ? name + ";" : name + ": " + value);
    }
    // No "Expect: 100-continue" round trip: a storage target may never send the interim answer.
    if (request.body_stream) listed = listed && append_line("Expect:");
    if (!listed) return std::unexpected(TransportError{CURLE_OUT_OF_MEMORY, "out of memory"});
    if (headers) curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    Transfer t;
    t.handlers = &handlers;
    t.stop = stop;
    t.easy = h;
    t.follows = request.follow_redirects;
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    if (request.body_stream) {
        // A streamed body cannot be sent a second time: a redirect is the answer.
        t.follows = false;
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        t.body_stream = &*request.body_stream;
        curl_easy_setopt(h, CURLOPT_READFUNCTION, &on_read);
        curl_easy_setopt(h, CURLOPT_READDATA, &t);
    }
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);
    // curl leaves the progress callback alone unless this is 0; on_tick would then never be
    // called.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    // Starts out empty, so text in it must come from curl; otherwise the general message for the
    // code is used.
    char error_text[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode rc = run_transfer(h, stop);
    if (rc != CURLE_OK) {
        // A body that could not be read fails with the reader's own text.
        std::string description = t.read_error         ? *t.read_error
                                  : error_text[0] != '\0' ? std::string(error_text)
                                                         : curl_easy_strerror(rc);
        return std::unexpected(TransportError{static_cast<int>(rc), std::move(description)});
    }
    // Reached when neither an empty line nor a body closed the head; on_head still gets its call.
    // A refusal here reports the same write error as one during the transfer.
    if (!t.head_done && !finish_head(t)) {
        return std::unexpected(TransportError{CURLE_WRITE_ERROR, "stopped after the answer's head"});
    }
    return {};
}

// The whole body is gathered in memory, and on failure whatever had arrived is discarded.
std::expected<HttpResponse, TransportError> send(const HttpRequest& request, std::stop_token stop) {
    HttpResponse response;
    StreamHandlers handlers;
    handlers.on_head = [&](const HttpHead& head) {
        response.head = head;
        return true;
    };
    handlers.on_chunk = [&](std::string_view chunk) {
        response.body.append(chunk);
        return true;
    };
    // The caller's request is const, so compression is switched on in a copy. The announced length
    // then counts packed bytes and may differ from the size of the body.
    HttpRequest compressed = request;
    compressed.accept_compressed = true;
    if (auto done = perform(compressed, handlers, stop); !done) return std::unexpected(done.error());
    return response;
}

}  // namespace qn::net
