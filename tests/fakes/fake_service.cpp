/*
 * Runs an HTTP or HTTPS server on loopback whose answers a test programs while it is running. The
 * library gets one catch-all route per method, and each of them ends in dispatch(), which looks up
 * the handler in routes_, records the request and runs the handler. answer(), answer_sequence()
 * and serve_file() are all built on handle(), and file bodies go out through stream_file(). The
 * mutex guards routes_ and received_ but is released before a handler runs. stopping_ cuts
 * programmed delays and stalls short so that stop() can join the server thread. At the end are two
 * socket helpers for ports that stay silent or refuse.
 */
#include "fakes/fake_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <regex>
#include <stdexcept>

namespace qn::fakes {
namespace {

// mkdtemp writes the chosen name over the X's in the string itself, so pattern holds the real path
// afterwards.
std::filesystem::path fresh_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "qn-fake-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temp folder");
    return pattern;
}

std::string lower(std::string text) {
    // The parameter is unsigned char because tolower is undefined for negative char values, which
    // bytes above 127 can be.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// "bytes=N-" → N.
std::optional<std::size_t> range_start(const httplib::Request& req) {
    // For "bytes=100-" the dash is at index 9, so substr(6, 3) gives "100". In "bytes=5-9" the end
    // is ignored and 5 is returned. "bytes=-500" leaves no digits before the dash, stoull throws,
    // and the request counts as having no range.
    auto value = req.get_header_value("Range");
    if (!value.starts_with("bytes=")) return std::nullopt;
    auto dash = value.find('-');
    if (dash == std::string::npos) return std::nullopt;
    try {
        return static_cast<std::size_t>(std::stoull(value.substr(6, dash - 6)));
    } catch (...) {
        return std::nullopt;
    }
}

constexpr const char* kSetAsideType = "X-Fake-Multipart-Type";

// Sleeps in steps of 10 ms so that a raised stop flag is noticed soon. Returns false when the flag
// ended the wait, true when the whole time passed.
bool wait_unless(const std::atomic<bool>& stop, std::chrono::milliseconds total) {
    const auto until = std::chrono::steady_clock::now() + total;
    while (std::chrono::steady_clock::now() < until) {
        if (stop.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

// The path is kept as text beside its compiled pattern because handle() finds an existing route by
// comparing text. The handler is shared so that a request already running keeps its own copy alive
// when a test replaces the route.
struct FakeService::Route {
    std::string method;
    std::string path;
    std::regex pattern;
    std::shared_ptr<const Handler> handler;
};

FakeService::FakeService() : FakeService(Options{}) {}

FakeService::FakeService(Options options) : options_(std::move(options)) {
    // The folder must be settled before the certificates are made in it, and the certificates must
    // exist before start() hands them to the TLS server.
    if (options_.folder.empty()) options_.folder = fresh_folder();
    certs_ = make_test_certificates(options_.names, options_.folder);
    if (!start(0)) throw std::runtime_error("the fake service cannot bind a loopback port");
}

// Called by the constructor with 0 and by listen_again() with the old port. The previous thread
// must have been joined by then, since assigning to a joinable std::thread ends the program.
bool FakeService::start(unsigned port) {
    if (options_.tls) {
        server_ = std::make_unique<httplib::SSLServer>(certs_.server.get(), certs_.server_key.get());
    } else {
        server_ = std::make_unique<httplib::Server>();
    }
    server_->set_keep_alive_max_count(100);
    // Connections the client keeps open must not hold stop() for long.
    server_->set_keep_alive_timeout(1);
    if (port == 0) {
        const int bound = server_->bind_to_any_port("127.0.0.1");
        if (bound <= 0) return false;
        // Keeps the port the system picked, so that base_url() can name it and listen_again() can
        // ask for the same one.
        port_ = static_cast<unsigned>(bound);
    } else if (!server_->bind_to_port("127.0.0.1", static_cast<int>(port))) {
        return false;
    }
    // The server's own route table is not locked, so it gets one catch-all
    // route per method before it listens; tests program routes while it runs.
    // HEAD reaches the GET route, as in the library's own routing.
    const auto to = [this](const char* method) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { dispatch(method, req, res); };
    };
    server_->Get(".*", to("GET"));
    // A multipart upload is read raw like any other body: the library would
    // take it apart and keep no body to record. Its type is set aside before
    // the body is read and put back before the route sees the request.
    server_->set_pre_routing_handler([](const httplib::Request& req, httplib::Response&) {
        // The library hands handlers a const request, so the cast is what allows the headers to be
        // edited in place.
        auto& r = const_cast<httplib::Request&>(req);
        auto it = r.headers.find("Content-Type");
        if (it != r.headers.end() && it->second.starts_with("multipart/form-data")) {
            std::string type = std::move(it->second);
            r.headers.erase(it);
            r.headers.emplace(kSetAsideType, std::move(type));
        }
        // Unhandled tells the library to go on to the routes; Handled would end the request here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    server_->Post(".*", [this](const httplib::Request& req, httplib::Response& res) {
        auto& r = const_cast<httplib::Request&>(req);
        if (auto it = r.headers.find(kSetAsideType); it != r.headers.end()) {
            std::string type = std::move(it->second);
            r.headers.erase(it);
            r.headers.emplace("Content-Type", std::move(type));
        }
        dispatch("POST", req, res);
    });
    server_->Put(".*", to("PUT"));
    server_->Delete(".*", to("DELETE"));
    server_->Patch(".*", to("PATCH"));
    // listen_after_bind() blocks until the server is stopped, so it needs a thread of its own. The
    // loop below gives that thread about a second (500 times 2 ms) to start accepting before the
    // caller sends requests.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    for (int i = 0; i < 500 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

FakeService::~FakeService() { stop(); }

void FakeService::stop() {
    // The flag goes up first: handlers in a programmed delay or a stalled body watch it, and the
    // join below would otherwise wait for them to run out. Calling stop() twice does no harm, as
    // the thread is joined only while joinable.
    stopping_.store(true);
    if (server_) server_->stop();
    if (thread_.joinable()) thread_.join();
}

void FakeService::close_port() {
    stop();
    // The server may go only after stop() has joined the thread that runs inside it. The null
    // pointer is also how listen_again() knows that it has to build a new one.
    server_.reset();
}

bool FakeService::listen_again() {
    if (server_) return true;
    // The flag must be down before the new server takes requests, or programmed delays and stalls
    // would end at once. If the port cannot be bound, the unused server is dropped so that a later
    // call can try again.
    stopping_.store(false);
    if (start(port_)) return true;
    server_.reset();
    return false;
}

std::string FakeService::base_url() const {
    return std::string(options_.tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

Received received_of(const httplib::Request& req) {
    Received r;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    // A target of "/a?x=1" gives the query "x=1", without the question mark.
    auto q = req.target.find('?');
    if (q != std::string::npos) r.query = req.target.substr(q + 1);
    // emplace keeps the first value when a header name occurs more than once.
    for (const auto& [name, value] : req.headers) r.headers.emplace(lower(name), value);
    r.body = req.body;
    return r;
}

void FakeService::record(const httplib::Request& req) {
    // The copy, body included, is made before the lock is taken, so other threads wait only for
    // the push.
    Received r = received_of(req);
    std::lock_guard lock(mutex_);
    received_.push_back(std::move(r));
}

void FakeService::handle(const std::string& method, const std::string& path, Handler handler) {
    // HEAD is refused because such requests arrive under "GET". The path is a regular expression
    // that must match the whole request path, and std::regex throws when it is malformed.
    if (method != "GET" && method != "POST" && method != "PUT" && method != "DELETE" && method != "PATCH") {
        throw std::invalid_argument("unsupported method " + method);
    }
    auto shared = std::make_shared<const Handler>(std::move(handler));
    std::lock_guard lock(mutex_);
    // A route programmed again takes the new handler and keeps its place.
    for (auto& route : routes_) {
        if (route.method == method && route.path == path) {
            route.handler = std::move(shared);
            return;
        }
    }
    routes_.push_back(Route{method, path, std::regex(path), std::move(shared)});
}

void FakeService::dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res) {
    std::shared_ptr<const Handler> handler;
    {
        // The lock covers only the lookup. A handler may sleep, or call handle() or received(),
        // which take the same mutex, so it runs from its own shared pointer after the lock is
        // gone.
        std::lock_guard lock(mutex_);
        for (const auto& route : routes_) {
            std::smatch matches;
            if (route.method == method && std::regex_match(req.path, matches, route.pattern)) {
                // Gives the handler the capture groups of the programmed pattern in place of those
                // of the catch-all ".*". They point into req.path, which lives as long as the
                // request.
                const_cast<httplib::Request&>(req).matches = std::move(matches);
                handler = route.handler;
                break;
            }
        }
    }
    if (!handler) {
        // A request without a programmed route is not recorded, so received() does not show it.
        res.status = 404;
        return;
    }
    // Recorded before the answer, with its body, so a test that got the answer sees the record.
    record(req);
    (*handler)(req, res);
}

void FakeService::answer(const std::string& method, const std::string& path, Answer a) {
    answer_sequence(method, path, {std::move(a)});
}

void FakeService::answer_sequence(const std::string& method, const std::string& path, std::vector<Answer> answers) {
    // The state sits behind a shared_ptr because the handler is copied and moved as a
    // std::function, while all requests must advance the same counter. It has its own mutex, as
    // requests can arrive on several threads.
    struct Sequence {
        std::mutex m;
        std::vector<Answer> answers;
        std::size_t next = 0;
    };
    auto seq = std::make_shared<Sequence>();
    seq->answers = std::move(answers);
    handle(method, path, [this, seq](const httplib::Request&, httplib::Response& res) {
        Answer a;
        {
            std::lock_guard lock(seq->m);
            // With two answers, the first three requests take indexes 0, 1 and 1. The list must
            // hold at least one answer, because at() throws on an empty one.
            a = seq->answers.at(std::min(seq->next, seq->answers.size() - 1));
            ++seq->next;
        }
        // Waits outside the lock so that a slow answer does not hold up parallel requests. A
        // stop() shortens the delay, but the answer is still filled in.
        if (a.delay.count() > 0) wait_unless(stopping_, a.delay);
        res.status = a.status;
        for (const auto& [n, v] : a.headers) res.set_header(n, v);
        res.set_content(a.body, a.content_type);
    });
}

void FakeService::serve_file(const std::string& path, FileRoute file) {
    serve_file(path, std::make_shared<FileRoute>(std::move(file)));
}

void FakeService::serve_file(const std::string& path, std::shared_ptr<FileRoute> shared) {
    // The handler holds the caller's own FileRoute rather than a copy, which is how changes made
    // between requests take effect.
    handle("GET", path, [this, shared](const httplib::Request& req, httplib::Response& res) {
        const FileRoute& f = *shared;
        auto start = range_start(req);
        // Ranges are answered here, never by the library.
        const_cast<httplib::Request&>(req).ranges.clear();
        // Checked before ignore_range, so a set status wins when both are programmed.
        if (start && f.status_on_range) {
            res.status = *f.status_on_range;
            res.set_content("", "text/plain");
            return;
        }
        std::size_t offset = 0;
        if (start && !f.ignore_range) {
            // For a file of 10 bytes, a start of 4 gives 206 with "bytes 4-9/10", and a start of
            // 10 gives 416. An empty file answers 416 to every start.
            if (*start >= f.bytes.size()) {
                res.status = 416;
                res.set_content("", "text/plain");
                return;
            }
            offset = *start;
            res.status = 206;
            res.set_header("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(f.bytes.size() - 1) +
                                                "/" + std::to_string(f.bytes.size()));
        } else {
            res.status = 200;
        }
        stream_file(res, shared, offset);
    });
}

// The offset must not exceed the file size, since the unsigned subtractions would wrap;
// serve_file() ensures this with its 416. The body is produced after the handler has returned, so
// the provider shares ownership of the file and of the count of bytes sent.
void FakeService::stream_file(httplib::Response& res, std::shared_ptr<const FileRoute> shared, std::size_t offset) {
    const FileRoute& f = *shared;
    auto sent = std::make_shared<std::size_t>(0);
    auto provider = [this, shared, offset, sent](std::size_t, httplib::DataSink& sink) {
        const FileRoute& fr = *shared;
        const std::size_t remaining = fr.bytes.size() - offset - *sent;
        std::size_t piece = std::min<std::size_t>(remaining, 16 * 1024);
        // Both limits are read again for each piece, so a test can set or clear one in the middle
        // of an answer.
        const std::optional<std::size_t> stall = fr.stall_after.get();
        const std::optional<std::size_t> cut = fr.cut_after.get();
        const std::optional<std::size_t> limit = stall ? stall : cut;
        // With cut_after at 20000 and a larger file, the pieces are 16384 and 3616 bytes, then 0,
        // which leads to the cut below. The comparison avoids a wrapped subtraction when a limit
        // is set below what has already gone out.
        if (limit) piece = std::min(piece, *limit > *sent ? *limit - *sent : 0);
        if (piece > 0) {
            if (!sink.write(fr.bytes.data() + offset + *sent, piece)) return false;
            *sent += piece;
            return true;
        }
        // Tested before the cut and the stall, so a limit equal to the body's size still gives a
        // complete answer. A chunked body needs done() because no length tells the library where
        // it ends.
        if (remaining == 0) {
            sink.done();
            return true;
        }
        if (cut) return false;  // drops the connection mid-body
        // Stalled: hold the connection open, sending nothing, until the client leaves.
        for (int i = 0; i < 3000 && !stopping() && sink.is_writable(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    };
    if (f.chunked) {
        res.set_chunked_content_provider("application/octet-stream",
                                         [provider](std::size_t off, httplib::DataSink& sink) { return provider(off, sink); });
    } else {
        // The full remaining length is announced even when a limit will end the body early, which
        // lets the client see that bytes are missing.
        res.set_content_provider(f.bytes.size() - offset, "application/octet-stream",
                                 [provider](std::size_t off, std::size_t, httplib::DataSink& sink) { return provider(off, sink); });
    }
}

std::vector<Received> FakeService::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

std::vector<Received> FakeService::received(const std::string& path) const {
    std::vector<Received> out;
    // Filters a copy taken by the other overload, which does the locking; taking the mutex here as
    // well would deadlock.
    for (auto& r : received()) {
        if (r.path == path) out.push_back(r);
    }
    return out;
}

void FakeService::clear_received() {
    std::lock_guard lock(mutex_);
    received_.clear();
}

namespace {

// Port 0 in the zeroed address lets the system choose a free port, and getsockname() reads back
// which one it was. With a backlog of 0 the socket is bound but does not listen.
int listen_loopback(unsigned& port_out, int backlog) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        throw std::runtime_error("cannot bind a loopback port");
    }
    if (backlog > 0) ::listen(fd, backlog);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port_out = ntohs(addr.sin_port);
    return fd;
}

}  // namespace

// accept() is never called: the system completes connections from the backlog, so a client
// connects and then waits for bytes that do not come.
SilentListener::SilentListener() { fd_ = listen_loopback(port_, 16); }

SilentListener::~SilentListener() {
    if (fd_ >= 0) ::close(fd_);
}

unsigned closed_port() {
    unsigned port = 0;
    // The socket never listens, so a connection attempt is refused unless another program takes
    // the port after the close.
    const int fd = listen_loopback(port, 0);
    ::close(fd);
    return port;
}

}  // namespace qn::fakes
