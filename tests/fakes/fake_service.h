#pragma once
// The maker's service as a loopback test double: HTTPS (or plain HTTP) on
// 127.0.0.1 with a run-time certificate, answers programmed per route,
// delays, stalls and cut connections, and a record of every request.
// Later subsystems add their routes with answer()/handle().
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fakes/test_cert.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

namespace qn::fakes {

struct Received {
    std::string method;
    std::string path;                            // decoded
    std::string target;                          // the raw request target, query included
    std::string query;                           // the raw query text, "" when none
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};
// The record of one request as a route saw it.
Received received_of(const httplib::Request& req);

struct Answer {
    Answer() = default;
    Answer(int answer_status, std::string answer_body, std::string type = "application/json")
        : status(answer_status), body(std::move(answer_body)), content_type(std::move(type)) {}

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::milliseconds delay{0};  // before the answer's head
};

// A file served with Range support and chosen misbehaviour.
// A byte count a test may set or clear while the server's threads stream
// the answer it limits.
class ByteLimit {
public:
    ByteLimit() = default;
    ByteLimit(const ByteLimit& other) : bytes_(other.bytes_.load()) {}
    ByteLimit& operator=(const ByteLimit& other) {
        bytes_.store(other.bytes_.load());
        return *this;
    }
    ByteLimit& operator=(std::size_t bytes) {
        bytes_.store(bytes);
        return *this;
    }
    void reset() { bytes_.store(none); }
    std::optional<std::size_t> get() const {
        const std::size_t bytes = bytes_.load();
        return bytes == none ? std::nullopt : std::optional<std::size_t>(bytes);
    }

private:
    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::atomic<std::size_t> bytes_{none};
};

struct FileRoute {
    FileRoute() = default;
    explicit FileRoute(std::string content) : bytes(std::move(content)) {}

    std::string bytes;
    bool ignore_range = false;           // always 200 with the whole file
    bool chunked = false;                // no Content-Length
    std::optional<int> status_on_range;  // e.g. 416 for any Range request
    // After this many body bytes of one answer: stall (send nothing more
    // until the client leaves) or cut the connection.
    ByteLimit stall_after;
    ByteLimit cut_after;
};

class FakeService {
public:
    struct Options {
        bool tls = true;
        std::vector<std::string> names = {"svc.qn.test", "localhost"};
        std::filesystem::path folder;  // for the authority's PEM; empty: a fresh temp folder
        // Plain HTTP, for the doubles of servers the user names.
        static Options plain() {
            Options options;
            options.tls = false;
            return options;
        }
    };
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    FakeService();
    explicit FakeService(Options options);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    unsigned port() const { return port_; }
    const std::filesystem::path& ca_file() const { return certs_.ca_file; }
    // "https://127.0.0.1:<port>" (or http).
    std::string base_url() const;

    // The same answer to every request of this method and path.
    void answer(const std::string& method, const std::string& path, Answer answer);
    // One answer per request in turn; the last repeats.
    void answer_sequence(const std::string& method, const std::string& path, std::vector<Answer> answers);
    void serve_file(const std::string& path, FileRoute file);
    // The same, with a route the test may change between requests.
    void serve_file(const std::string& path, std::shared_ptr<FileRoute> file);
    void handle(const std::string& method, const std::string& path, Handler handler);
    // Answers `res` with the bytes of `file` from `offset` on, misbehaving
    // as the route says (a handler of any method may use it).
    void stream_file(httplib::Response& res, std::shared_ptr<const FileRoute> file, std::size_t offset = 0);

    // Requests that reached a programmed route, in arrival order.
    std::vector<Received> received() const;
    std::vector<Received> received(const std::string& path) const;
    void clear_received();

    void stop();
    // Stops listening; the port, the certificates and the routes stay, so
    // that listen_again() serves the same address under the same authority.
    void close_port();
    // False when the port was taken meanwhile.
    bool listen_again();

private:
    // Makes the server with its catch-all routes on `port` (0: any free
    // one) and starts it; false when the port cannot be bound.
    bool start(unsigned port);
    void record(const httplib::Request& req);
    void dispatch(const std::string& method, const httplib::Request& req, httplib::Response& res);
    bool stopping() const { return stopping_.load(); }

    Options options_;
    TestCertificates certs_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    unsigned port_ = 0;
    std::atomic<bool> stopping_{false};
    struct Route;
    mutable std::mutex mutex_;
    std::vector<Received> received_;
    std::vector<Route> routes_;  // in the order programmed; the first match answers
};

// A loopback TCP port that accepts connections and never says anything.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    unsigned port() const { return port_; }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

// A loopback port nobody listens on (bound and released at once).
unsigned closed_port();

}  // namespace qn::fakes
