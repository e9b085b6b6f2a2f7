/*
 * Shares files with a browser page over HTTP on the loopback addresses. A share request checks its
 * paths, hands the server the scope, starts it once and turns registry keys into links. A listener
 * runs one thread whose loop waits on sockets, collects a request head, drops a small body, opens
 * the file behind the key and sends it piece by piece. A connection belongs to its listener's
 * thread, while the registry and the scope are reached from several threads and sit behind
 * mutexes. The scope must be set before links are used, or requests end in 404.
 */
#include "files/plugin/media_server.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <list>
#include <thread>

#include "base/fd.h"
#include "base/file_name.h"
#include "base/file_read.h"
#include "base/ids.h"
#include "base/net_socket.h"
#include "base/text.h"

namespace qn::files {

namespace file_read = base::file_read;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kReadPiece = 64 * 1024;
// A connection being closed takes at most this much more of its client.
constexpr std::size_t kLingerBytes = 256 * 1024;
constexpr auto kLingerWait = std::chrono::seconds(1);
constexpr auto kStartWait = std::chrono::seconds(2);
constexpr auto kStopWait = std::chrono::seconds(10);

struct TypeByExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr TypeByExtension kMediaTypes[] = {
    {"png", "image/png"}, {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"},   {"gif", "image/gif"},
    {"webp", "image/webp"}, {"bmp", "image/bmp"}, {"svg", "image/svg+xml"},
};

// What the server needs from a request. Headers other than the three that decide framing and
// closing are checked for shape and then forgotten.
struct Head {
    std::string method;
    std::string target;
    bool http10 = false;
    bool close = false;
    std::optional<std::uint64_t> content_length;
    bool transfer_coded = false;
};

enum class HeadFault { none, bad, line_too_long, headers_too_large };

// The request line and header lines of `text` (the head without its blank
// line), bounded by `limits`.
HeadFault parse_head(std::string_view text, const MediaServerLimits& limits, Head& head) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    }
    if (lines.empty()) return HeadFault::bad;
    const std::string_view request = lines.front();
    if (request.size() > limits.line) return HeadFault::line_too_long;
    // The first and last spaces bound the target: in "GET /x HTTP/1.1" they are at 3 and 6.
    // Further spaces end up inside the target, which is refused below.
    const std::size_t first = request.find(' ');
    const std::size_t last = request.rfind(' ');
    if (first == std::string_view::npos || first == 0 || last == first) return HeadFault::bad;
    head.method = std::string(request.substr(0, first));
    head.target = std::string(request.substr(first + 1, last - first - 1));
    const std::string_view version = request.substr(last + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return HeadFault::bad;
    if (head.target.empty() || head.target.find(' ') != std::string::npos) return HeadFault::bad;
    head.http10 = version == "HTTP/1.0";
    // HTTP/1.0 closes after an answer by default; a "keep-alive" value below can undo it.
    head.close = head.http10;
    if (lines.size() - 1 > limits.header_count) return HeadFault::headers_too_large;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        if (line.size() > limits.line) return HeadFault::headers_too_large;
        const std::size_t colon = line.find(':');
        // No name, or a folded line: either may smuggle a header past a proxy.
        if (colon == std::string_view::npos || colon == 0 || line.front() == ' ' || line.front() == '\t') {
            return HeadFault::bad;
        }
        const std::string name = base::text::lowercase_ascii(line.substr(0, colon));
        const std::string value = base::text::lowercase_ascii(base::text::trim_unicode(line.substr(colon + 1)));
        if (name == "content-length") {
            std::uint64_t length = 0;
            // from_chars takes no sign or space and reports overflow, and the end test refuses a
            // rest, so "+5", "5 5" and a number beyond 64 bits are all bad.
            auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), length);
            if (value.empty() || error != std::errc{} || end != value.data() + value.size()) return HeadFault::bad;
            if (head.content_length && *head.content_length != length) return HeadFault::bad;
            head.content_length = length;
        } else if (name == "transfer-encoding") {
            head.transfer_coded = true;
        } else if (name == "connection") {
            if (value.find("close") != std::string::npos) head.close = true;
            if (head.http10 && value.find("keep-alive") != std::string::npos) head.close = false;
        }
    }
    return HeadFault::none;
}

std::string status_line(int status) {
    switch (status) {
        case 200: return "HTTP/1.1 200 OK\r\n";
        case 400: return "HTTP/1.1 400 Bad Request\r\n";
        case 404: return "HTTP/1.1 404 Not Found\r\n";
        case 414: return "HTTP/1.1 414 URI Too Long\r\n";
        case 431: return "HTTP/1.1 431 Request Header Fields Too Large\r\n";
        default: return "HTTP/1.1 408 Request Timeout\r\n";
    }
}

std::string plain_answer(int status, std::string_view body, bool close, bool with_body = true) {
    std::string out = status_line(status);
    // The length is that of `body` even when it is left out: a HEAD answer for "not found" still
    // says 9.
    out += "Content-Type: text/plain; charset=UTF-8\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (close) out += "Connection: close\r\n";
    out += "\r\n";
    if (with_body) out += body;
    return out;
}

std::string share_link(std::uint16_t port, std::string_view key) {
    return "http://localhost:" + std::to_string(port) + std::string(kMediaPrefix) + std::string(key);
}

// One client connection and where it stands.
struct Connection {
    // A connection goes from idle to head at its first byte, through body if the request has a
    // small one, to answer, and then back to idle, to head when another request is already in, or
    // to linger before closing. `deadline` is set anew at these steps, except from head to body.
    enum class Phase { idle, head, body, answer, linger };

    base::Fd socket;
    Phase phase = Phase::idle;
    Clock::time_point deadline;
    Clock::time_point active;  // last byte taken or given
    std::string in;
    std::size_t scanned = 0;  // of `in`, for the end of the head
    std::uint64_t body_left = 0;
    std::string out;
    std::size_t out_at = 0;
    // Open while file data is still to be read; an empty `file` with `out` sent is how on_writable
    // knows the answer is complete.
    base::Fd file;
    std::uint64_t file_at = 0;
    std::optional<std::uint64_t> file_end;  // none: chunked to the end of the file
    bool finished_chunks = false;
    bool close_after = false;
    bool head_only = false;
    std::size_t lingered = 0;
    std::optional<Head> waiting;  // a head whose small body is still coming
    bool pipelined = false;       // `in` holds the start of the next request
    bool closed = false;
};

}  // namespace

// One listening socket with its thread and clients. `stop` and `finished` are the flags that cross
// between this thread and the one that destroys the listener; the connections are touched by the
// loop's thread while it runs.
struct MediaServer::Listener {
    Listener(const MediaServer& server, base::Fd listening) : owner(server), socket(std::move(listening)) {}
    ~Listener() {
        // Set before the wake byte, so that the loop, roused by it, finds the flag.
        stop.store(true);
        if (wake.write) (void)::write(wake.write.get(), "x", 1);
        if (!thread.joinable()) return;
        // std::thread has no timed join, so the thread's last act, setting `finished`, is polled
        // first.
        const auto until = Clock::now() + kStopWait;
        while (!finished.load() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (finished.load()) {
            thread.join();
        } else {
            thread.detach();  // cannot happen: the loop waits at most a second
        }
    }

    void run();
    void accept_all(Clock::time_point now);
    void make_room();
    void on_readable(Connection& c, Clock::time_point now);
    void on_writable(Connection& c, Clock::time_point now);
    void take_request(Connection& c, Clock::time_point now);
    void answer(Connection& c, const Head& head, Clock::time_point now);
    void fault(Connection& c, int status, Clock::time_point now);
    void start_answer(Connection& c, std::string out, bool close, Clock::time_point now);
    void answer_sent(Connection& c, Clock::time_point now);
    bool fill_out(Connection& c);
    // Marks the connection instead of erasing it: `run` still holds pointers and iterators into
    // the list and removes marked ones at one fixed point.
    static void close(Connection& c) {
        c.closed = true;
        c.socket.reset();
        c.file.reset();
    }

    const MediaServer& owner;
    base::Fd socket;
    base::Pipe wake;
    // A list, because `polled` and the references passed around need addresses that survive other
    // clients coming and going.
    std::list<Connection> connections;
    std::thread thread;
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
};

// One pass waits, serves the ready clients, takes requests already buffered, enforces deadlines,
// removes closed connections and accepts new ones last. Accepting may erase a connection through
// make_room, which must not happen while this pass still uses `polled`.
void MediaServer::Listener::run() {
    std::vector<base::net_socket::Watch> polls;
    std::vector<Connection*> polled;
    while (!stop.load()) {
        auto now = Clock::now();
        polls.clear();
        polled.clear();
        // The order is relied on below: entry 0 is the wake pipe, 1 the listening socket, and
        // client i is entry i + 2.
        polls.push_back({wake.read.get(), false});
        polls.push_back({socket.get(), false});
        auto next = now + std::chrono::seconds(1);
        for (Connection& c : connections) {
            polls.push_back({c.socket.get(), c.phase == Connection::Phase::answer});
            polled.push_back(&c);
            next = std::min(next, c.deadline);
        }
        // The cast cuts fractions, so one millisecond is added: 0.4 ms left waits 1 ms instead of
        // spinning at 0. A deadline 5 ms past gives -4, clamped to 0.
        const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        // A false answer abandons the pass before the ready flags are read; the sleep keeps
        // repeated failures from using up the processor.
        if (!base::net_socket::wait_any(polls, std::chrono::milliseconds(std::clamp<long long>(wait + 1, 0, 1000)))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (stop.load()) break;
        now = Clock::now();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Connection& c = *polled[i];
            if (!polls[i + 2].ready || c.closed) continue;
            try {
                if (c.phase == Connection::Phase::answer) {
                    on_writable(c, now);
                } else {
                    on_readable(c, now);
                }
            } catch (...) {
                close(c);  // out of memory for one client: that client goes
            }
        }
        for (Connection& c : connections) {
            // Loops because an answer that goes out whole may flag the next request at once. Of
            // three small requests received together, the first is answered from on_readable and
            // the other two here.
            while (c.pipelined && !c.closed) {
                c.pipelined = false;
                try {
                    take_request(c, now);
                } catch (...) {
                    close(c);
                }
            }
        }
        for (Connection& c : connections) {
            if (!c.closed && now >= c.deadline) {
                // A request that did not come in whole in time gets a word; the rest just go.
                if (c.phase == Connection::Phase::head || c.phase == Connection::Phase::body) {
                    fault(c, 408, now);
                } else {
                    if (c.phase == Connection::Phase::answer) {
                        // Reset, so the kernel drops the unsent part instead of
                        // trickling it to a client that does not read.
                        base::net_socket::drop_unsent_on_close(c.socket);
                    }
                    close(c);
                }
            }
        }
        // After the loops over clients and before accepting, so closed connections do not count
        // against the limit.
        connections.remove_if([](const Connection& c) { return c.closed; });
        if (polls[1].ready) {
            try {
                accept_all(now);
            } catch (...) {
                // No memory for one more client: it was not taken; the rest go on.
            }
        }
    }
    connections.clear();
}

void MediaServer::Listener::make_room() {
    // The connection that has waited longest for its client, idle ones first.
    auto oldest = connections.end();
    // The second pass runs only if no connection is idle, and then a request or answer under way
    // is cut off. An idle client heard from a second ago goes before a busy one silent for ten.
    for (int pass = 0; pass < 2 && oldest == connections.end(); ++pass) {
        for (auto it = connections.begin(); it != connections.end(); ++it) {
            if (pass == 0 && it->phase != Connection::Phase::idle) continue;
            if (oldest == connections.end() || it->active < oldest->active) oldest = it;
        }
    }
    if (oldest != connections.end()) connections.erase(oldest);
}

void MediaServer::Listener::accept_all(Clock::time_point now) {
    // A bound per pass, so a burst of clients cannot keep those already connected waiting; the
    // rest are taken in later passes.
    for (int i = 0; i < 256; ++i) {
        base::Fd client = base::net_socket::accept_waiting(socket);
        if (!client) return;
        while (connections.size() >= std::max<std::size_t>(owner.limits_.connections, 1)) make_room();
        // The limit counts as at least 1 above: with 0 the size test would hold for an empty list
        // and the loop would not end.
        Connection& c = connections.emplace_back();
        c.socket = std::move(client);
        c.active = now;
        c.deadline = now + owner.limits_.idle;
    }
}

void MediaServer::Listener::on_readable(Connection& c, Clock::time_point now) {
    char piece[16 * 1024];
    const auto got = base::net_socket::receive_some(c.socket, piece);
    if (got.would_block) return;
    if (got.ended) return close(c);
    c.active = now;
    const std::string_view bytes(piece, got.bytes);
    switch (c.phase) {
        case Connection::Phase::linger:
            c.lingered += bytes.size();
            if (c.lingered > kLingerBytes) close(c);
            return;
        case Connection::Phase::idle:
            c.phase = Connection::Phase::head;
            // Set at the first byte and not moved by later ones, so a request sent drop by drop
            // still runs into the 408 in `run`.
            c.deadline = now + owner.limits_.request;
            [[fallthrough]];
        case Connection::Phase::head:
        case Connection::Phase::body:
            c.in.append(bytes);
            take_request(c, now);
            return;
        case Connection::Phase::answer:
            return;
    }
}

void MediaServer::Listener::take_request(Connection& c, Clock::time_point now) {
    const MediaServerLimits& limits = owner.limits_;
    if (c.phase == Connection::Phase::body) {
        // With a length of 10 and 4 bytes here, 6 are left to wait for; if 8 come next, 6 are
        // dropped and the last 2 begin the next request.
        const std::uint64_t taken = std::min<std::uint64_t>(c.body_left, c.in.size());
        c.in.erase(0, taken);
        c.body_left -= taken;
        if (c.body_left > 0) return;
        Head head = std::move(*c.waiting);
        c.waiting.reset();
        return answer(c, head, now);
    }
    // Blank lines before a request are allowed and skipped.
    while (c.in.starts_with("\r\n") || c.in.starts_with("\n")) c.in.erase(0, c.in.starts_with("\r\n") ? 2 : 1);
    if (c.in.empty()) return;
    // `end` lies just after the newline of the last header line, `after` just past the blank line.
    // "GET / HTTP/1.1\r\nA: b\r\n\r\n" gives 22 and 24.
    std::size_t end = std::string::npos, after = 0;
    for (std::size_t at = c.in.find('\n', c.scanned); at != std::string::npos; at = c.in.find('\n', at + 1)) {
        if (at + 1 < c.in.size() && c.in[at + 1] == '\n') {
            end = at + 1, after = at + 2;
            break;
        }
        if (at + 2 < c.in.size() && c.in[at + 1] == '\r' && c.in[at + 2] == '\n') {
            end = at + 1, after = at + 3;
            break;
        }
    }
    if (end == std::string::npos) {
        // Cut a head off as soon as it can no longer fit, not when it ends.
        const std::size_t first_line = c.in.find('\n');
        const std::size_t line_start = c.in.rfind('\n');
        const std::size_t open_line = line_start == std::string::npos ? c.in.size() : c.in.size() - line_start - 1;
        const std::size_t lines = static_cast<std::size_t>(std::count(c.in.begin(), c.in.end(), '\n'));
        // The request line is tested first so that it gets 414 rather than 431. The extra 1 leaves
        // room for a "\r", which parse_head strips before it applies the exact limit.
        if (first_line == std::string::npos ? c.in.size() > limits.line + 1 : first_line > limits.line + 1) {
            return fault(c, 414, now);
        }
        if (c.in.size() > limits.head || open_line > limits.line + 1 || lines > limits.header_count + 1) {
            return fault(c, 431, now);
        }
        c.scanned = c.in.empty() ? 0 : c.in.size() - 1;
        return;
    }
    if (end > limits.head) return fault(c, 431, now);
    Head head;
    switch (parse_head(std::string_view(c.in).substr(0, end), limits, head)) {
        case HeadFault::bad: return fault(c, 400, now);
        case HeadFault::line_too_long: return fault(c, 414, now);
        case HeadFault::headers_too_large: return fault(c, 431, now);
        case HeadFault::none: break;
    }
    c.in.erase(0, after);
    c.scanned = 0;
    const std::uint64_t body = head.content_length.value_or(0);
    if (head.transfer_coded || body > limits.body) {
        // A body this server will not read: answered, then the connection closes.
        head.close = true;
        c.in.clear();
    } else if (body > 0) {
        // The body is read and dropped before the answer, so the next request
        // on the connection starts where it should.
        c.body_left = body;
        // The phase must change before the call, which then enters the branch at the top with
        // whatever part of the body is already here.
        c.phase = Connection::Phase::body;
        c.waiting = std::move(head);
        return take_request(c, now);
    }
    answer(c, head, now);
}

void MediaServer::Listener::fault(Connection& c, int status, Clock::time_point now) {
    static constexpr std::pair<int, std::string_view> kTexts[] = {
        {400, "bad request"}, {408, "request timeout"}, {414, "request line too long"},
        {431, "request headers too large"}};
    std::string_view text = "bad request";
    for (const auto& [code, words] : kTexts) {
        if (code == status) text = words;
    }
    // After a fault the start of the next request is unknown, so the buffer is dropped and the
    // connection closes after the text.
    c.in.clear();
    c.waiting.reset();
    start_answer(c, plain_answer(status, text, true), true, now);
}

void MediaServer::Listener::answer(Connection& c, const Head& head, Clock::time_point now) {
    const bool close_after = head.close;
    const bool head_only = head.method == "HEAD";
    c.head_only = head_only;
    // An unknown key, a path outside the scope, a failed open and a non-regular file all end in
    // the same 404, so the answer does not tell them apart.
    std::optional<fs::path> path = owner.registry_.lookup(media_key_of_target(head.target));
    // The scope is asked again now: the path may have become a link that
    // leads out since it was shared.
    std::optional<fs::path> resolved;
    if (path) {
        // Holding the pointer keeps this scope alive if set_scope replaces it meanwhile. Without a
        // scope, or without its `allows`, nothing is admitted.
        std::shared_ptr<const AssetScopeHooks> scope = owner.scope();
        resolved = scope_path(*path);
        if (resolved && !(scope && scope->allows && scope->allows(*resolved))) resolved.reset();
    }
    base::Fd fd;
    if (resolved) {
        // Opens the very path the scope has just admitted, not the shared one, which may lead
        // elsewhere by now.
        if (auto opened = base::file_read::open_read_without_links(*resolved)) fd = std::move(*opened);
    }
    // Asked of the open descriptor, so kind and size belong to the file that will be sent even if
    // its name is replaced.
    const auto info = fd ? base::file_read::info(fd) : std::unexpected(EBADF);
    if (!info || info->kind != base::file_read::FileKind::regular) {
        return start_answer(c, plain_answer(404, "not found", close_after, !head_only), close_after, now);
    }
    const auto size = info->size;
    std::string out = status_line(200);
    out += "Content-Type: " + std::string(media_content_type(*path)) + "\r\n";
    out += "Access-Control-Allow-Origin: *\r\nCache-Control: no-store\r\n";
    // HTTP/1.0 has no chunked coding, so such a client gets a length for large files too. A
    // chunked answer promises no length and follows the file to wherever it ends.
    const bool chunked = size >= kChunkedFrom && !head.http10;
    if (chunked) {
        out += "Transfer-Encoding: chunked\r\n";
        c.file_end.reset();
    } else {
        out += "Content-Length: " + std::to_string(size) + "\r\n";
        c.file_end = size;
    }
    if (close_after) out += "Connection: close\r\n";
    out += "\r\n";
    // For HEAD or an empty file nothing is handed over: `fd` closes on return, and the answer is
    // complete with its headers.
    if (!head_only && size > 0) {
        c.file = std::move(fd);
        c.file_at = 0;
        c.finished_chunks = false;
    }
    start_answer(c, std::move(out), close_after, now);
}

void MediaServer::Listener::start_answer(Connection& c, std::string out, bool close_after, Clock::time_point now) {
    c.phase = Connection::Phase::answer;
    c.out = std::move(out);
    c.out_at = 0;
    c.close_after = close_after;
    c.deadline = now + owner.limits_.write_stall;
    // Sends at once instead of waiting for the next pass. A caller with file data must have put it
    // in `c.file` before.
    on_writable(c, now);
}

// The next piece of the file into `out`; false when the answer cannot go on.
bool MediaServer::Listener::fill_out(Connection& c) {
    c.out.clear();
    c.out_at = 0;
    if (!c.file) return true;
    std::size_t most = kReadPiece;
    // Stops at the promised length even if the file has grown: with 100000 promised and 65536 read
    // so far, 34464 are asked for.
    if (c.file_end) most = static_cast<std::size_t>(std::min<std::uint64_t>(most, *c.file_end - c.file_at));
    std::string piece(most, '\0');
    auto got = most == 0 ? std::expected<std::size_t, int>(0)
                         : file_read::read_some_at(
                               c.file, std::span(reinterpret_cast<std::uint8_t*>(piece.data()), piece.size()), c.file_at);
    if (c.file_end) {
        // A file that shrank or failed cannot give the length promised: the connection ends.
        if (!got || (*got == 0 && c.file_at < *c.file_end)) return false;
        piece.resize(*got);
        c.file_at += *got;
        c.out = std::move(piece);
        if (c.file_at >= *c.file_end) c.file.reset();
        return true;
    }
    if (!got) return false;
    if (*got == 0) {
        // A chunk of length zero ends a chunked body; without it the client would keep waiting for
        // more.
        c.out = "0\r\n\r\n";
        c.file.reset();
        return true;
    }
    piece.resize(*got);
    c.file_at += *got;
    char size[24];
    // Chunk sizes are hexadecimal: a full piece of 65536 bytes is sent as "10000", a line end, the
    // data and another line end.
    auto [end, error] = std::to_chars(size, size + sizeof size, *got, 16);
    (void)error;
    c.out.reserve(piece.size() + 32);
    c.out.append(size, end).append("\r\n").append(piece).append("\r\n");
    return true;
}

void MediaServer::Listener::on_writable(Connection& c, Clock::time_point now) {
    for (;;) {
        if (c.out_at >= c.out.size()) {
            if (!c.file) return answer_sent(c, now);
            if (!fill_out(c)) return close(c);
            if (c.out.empty()) continue;
        }
        const auto sent = base::net_socket::send_some(c.socket, std::span<const char>(c.out).subspan(c.out_at));
        if (sent.would_block) return;
        if (sent.ended) return close(c);
        c.out_at += sent.bytes;
        c.active = now;
        // Moved forward with the bytes sent, so the limit is on a stall, not on the whole
        // transfer; a slow client that keeps reading is served to the end.
        c.deadline = now + owner.limits_.write_stall;
    }
}

void MediaServer::Listener::answer_sent(Connection& c, Clock::time_point now) {
    c.out.clear();
    c.out.shrink_to_fit();
    c.out_at = 0;
    if (c.close_after) {
        // Closing with unread bytes would reset the connection and could
        // lose the answer: stop sending, then take what is left for a while.
        base::net_socket::shut_write(c.socket);
        c.phase = Connection::Phase::linger;
        c.deadline = now + kLingerWait;
        return;
    }
    c.phase = Connection::Phase::idle;
    c.deadline = now + owner.limits_.idle;
    if (!c.in.empty()) {
        // A pipelined request already here; the loop takes it, so answers
        // to many never nest.
        c.phase = Connection::Phase::head;
        // No first byte will arrive to start this clock, as on_readable does for an idle
        // connection.
        c.deadline = now + owner.limits_.request;
        c.pipelined = true;
    }
}
std::string make_share_key() { return base::ids::random_token_hex(16); }

std::vector<std::string> MediaShareRegistry::share(const std::vector<std::string>& paths) {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    std::lock_guard lock(mutex_);
    for (const std::string& path : paths) {
        // The same path text gets its old key, also when it occurs twice in one call, so earlier
        // links stay in use and the keys match `paths` one for one.
        if (auto known = keys_.find(path); known != keys_.end()) {
            keys.push_back(known->second);
            continue;
        }
        std::string key = make_share_key();
        while (paths_.contains(key)) key = make_share_key();
        paths_.emplace(key, fs::path(path));
        keys_.emplace(path, key);
        keys.push_back(std::move(key));
    }
    return keys;
}

std::optional<fs::path> MediaShareRegistry::lookup(std::string_view key) const {
    std::lock_guard lock(mutex_);
    auto it = paths_.find(key);
    if (it == paths_.end()) return std::nullopt;
    return it->second;
}

std::string_view media_content_type(const fs::path& path) {
    const auto extension = base::file_name::extension_of(base::file_name::name_of(path.native()));
    if (extension && base::text::is_valid_utf8(*extension)) {
        const std::string lower = base::text::lowercase_ascii(*extension);
        for (const auto& entry : kMediaTypes) {
            if (entry.extension == lower) return entry.type;
        }
    }
    return "application/octet-stream";
}

// The prefix and a query are cut off: the prefix followed by "ab12?x=1" gives "ab12". Nothing is
// decoded, and a target without the prefix is taken as a key as it stands.
std::string_view media_key_of_target(std::string_view target) {
    while (target.starts_with(kMediaPrefix)) target.remove_prefix(kMediaPrefix.size());
    return target.substr(0, target.find('?'));
}

MediaServer::MediaServer(const MediaShareRegistry& registry, MediaServerLimits limits)
    : registry_(registry), limits_(limits) {}

MediaServer::~MediaServer() = default;

void MediaServer::set_scope(const AssetScopeHooks& scope) {
    // Copied outside the lock, which then covers just a pointer swap; answers in progress go on
    // with the scope they hold.
    auto copy = std::make_shared<const AssetScopeHooks>(scope);
    std::lock_guard lock(scope_mutex_);
    scope_ = std::move(copy);
}

std::shared_ptr<const AssetScopeHooks> MediaServer::scope() const {
    std::lock_guard lock(scope_mutex_);
    return scope_;
}

base::Result<void> MediaServer::start_listener(const std::string& host, std::uint16_t port) {
    auto socket = base::net_socket::listen_numeric(host, port);
    if (!socket) return std::unexpected(std::move(socket.error()));
    // accept_all calls accept until nothing is waiting; on a blocking socket that last call would
    // stop the whole loop.
    if (auto nonblocking = base::net_socket::set_nonblocking(socket->fd); !nonblocking) return std::unexpected(std::move(nonblocking.error()));
    auto wake = base::make_pipe();
    if (!wake) return std::unexpected(std::move(wake.error()));
    // Just the IPv4 listener records its port, the one links carry. It is taken from the socket,
    // because a requested port 0 leaves the choice to the system.
    if (host.find(':') == std::string::npos) port_.store(socket->port);
    auto listener = std::make_unique<Listener>(*this, std::move(socket->fd));
    listener->wake = std::move(*wake);
    Listener* running = listener.get();
    listener->thread = std::thread([running] {
        try {
            running->run();
        } catch (...) {
            // Nothing may escape the thread; the listener just stops.
        }
        running->finished.store(true);
    });
    listeners_.push_back(std::move(listener));
    return {};
}

base::Result<std::uint16_t> MediaServer::init(std::uint16_t port) {
    // The first call settles the matter: later ones get its result, success or failure, whatever
    // port they name.
    std::call_once(once_, [&] {
        if (auto v4 = start_listener("127.0.0.1", port); !v4) {
            started_ = base::fail("порт " + std::to_string(port) + " занят: " + v4.error().message);
            return;
        }
        // Links name "localhost", which may resolve to either address; the
        // IPv4 listener serves alone when ::1 cannot be opened.
        if (port != 0) (void)start_listener("::1", port);
        // With port 0 the second listener is left out, as it would get a port of its own that no
        // link names.
        started_ = port_.load();
    });
    return *started_;
}

MediaBridge& media_bridge() {
    // Its listeners run until the process ends, so it is never destroyed.
    static MediaBridge* bridge = new MediaBridge();
    return *bridge;
}

std::uint16_t media_server_requested_port() {
    const char* text = std::getenv(kMediaServerPortVariable);
    if (text == nullptr) return kMediaServerPort;
    const std::string_view value(text);
    std::uint16_t port = 0;
    auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
    // The whole value must be a number from 0 to 65535: "80a", "70000" and an empty value give the
    // default.
    if (error != std::errc{} || end != value.data() + value.size()) return kMediaServerPort;
    return port;
}

base::Result<void> check_window_media_scope(const AssetScopeHooks& scope, std::string_view path) {
    if (!asset_scope_allows(scope, fs::path(path))) return base::fail(std::string(kOutsideScopeText));
    return {};
}

base::Result<std::vector<std::string>> figma_share_media(MediaBridge& bridge, const AssetScopeHooks& scope,
                                                         const FigmaShareMediaArgs& args, std::uint16_t port) {
    // All paths are tested before the server starts or a key is made, so one refused path means
    // nothing is shared.
    for (const std::string& path : args.paths) {
        if (auto allowed = check_window_media_scope(scope, path); !allowed) return std::unexpected(allowed.error());
    }
    bridge.server.set_scope(scope);
    auto started = bridge.server.init(port);
    if (!started) return std::unexpected(started.error());
    std::vector<std::string> links;
    links.reserve(args.paths.size());
    for (const std::string& key : bridge.registry.share(args.paths)) links.push_back(share_link(*started, key));
    return links;
}

}  // namespace qn::files
