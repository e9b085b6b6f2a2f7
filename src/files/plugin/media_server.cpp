#include "files/plugin/media_server.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdlib>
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

constexpr std::size_t kReadPiece = 256 * 1024;
// The server reads a request's body before answering; none is needed.
constexpr std::size_t kRequestBodyLimit = 64 * 1024;
constexpr std::size_t kWorkersPerListener = 4;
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

void not_found(httplib::Response& res) {
    res.status = 404;
    res.set_content("not found", "text/plain; charset=UTF-8");
}

// The open file of one answer and the buffer its pieces are read into.
struct Body {
    base::Fd fd;
    std::string buffer = std::string(kReadPiece, '\0');

    // Up to `most` bytes at `offset`; empty at the end or on a read error.
    std::string_view read(std::uint64_t offset, std::size_t most) {
        auto into = std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(buffer.data()), std::min(most, buffer.size()));
        auto got = file_read::read_some_at(fd, into, offset);
        if (!got) return {};
        return std::string_view(buffer.data(), *got);
    }
};

void stream_file(const httplib::Request& req, httplib::Response& res, base::Fd fd, std::uint64_t size,
                 std::string_view type) {
    const std::string content_type(type);
    if (size == 0) {
        res.set_content("", content_type);
        return;
    }
    auto body = std::make_shared<Body>();
    body->fd = std::move(fd);
    if (size < kChunkedFrom || req.version == "HTTP/1.0") {
        res.set_content_provider(static_cast<std::size_t>(size), content_type,
                                 [body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                     const std::string_view piece = body->read(offset, length);
                                     // A file that shrank or failed ends the connection.
                                     return !piece.empty() && sink.write(piece.data(), piece.size());
                                 });
        return;
    }
    res.set_chunked_content_provider(content_type, [body](std::size_t offset, httplib::DataSink& sink) {
        const std::string_view piece = body->read(offset, kReadPiece);
        if (piece.empty()) {
            sink.done();
            return true;
        }
        return sink.write(piece.data(), piece.size());
    });
}

// Every method alike; only the target is read. The answer is the whole file
// as it is: ranges and compression the client offers are not used.
void answer_request(const MediaShareRegistry& registry, const httplib::Request& req, httplib::Response& res) {
    auto& request = const_cast<httplib::Request&>(req);
    request.ranges.clear();
    request.headers.erase("Accept-Encoding");
    const std::optional<fs::path> path = registry.lookup(media_key_of_target(req.target));
    if (!path) return not_found(res);
    // Only regular files: opening a FIFO would hold this thread.
    auto named = file_read::path_info(*path);
    if (!named || named->kind != file_read::FileKind::regular) return not_found(res);
    auto fd = file_read::open_read(*path);
    if (!fd) return not_found(res);
    auto opened = file_read::info(*fd);
    if (!opened || opened->kind != file_read::FileKind::regular) return not_found(res);
    res.status = 200;
    res.set_header("Access-Control-Allow-Origin", "*");
    res.set_header("Cache-Control", "no-store");
    stream_file(req, res, std::move(*fd), opened->size, media_content_type(*path));
}

std::string share_link(std::uint16_t port, std::string_view key) {
    return "http://localhost:" + std::to_string(port) + std::string(kMediaPrefix) + std::string(key);
}

}  // namespace

// An httplib server that listens on a socket bound by base::net_socket, so a
// failed bind reports the system's own reason.
class MediaHttpServer : public httplib::Server {
public:
    void adopt(base::Fd socket) { svr_sock_ = socket.release(); }
};

struct MediaServer::Listener {
    std::unique_ptr<MediaHttpServer> server = std::make_unique<MediaHttpServer>();
    std::thread thread;
    std::atomic<bool> finished{false};

    ~Listener() {
        const auto until = std::chrono::steady_clock::now() + kStopWait;
        while (!finished.load() && std::chrono::steady_clock::now() < until) {
            server->stop();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!thread.joinable()) return;
        if (finished.load()) {
            thread.join();
            return;
        }
        // Still answering a slow client: the thread keeps its server.
        thread.detach();
        (void)server.release();
    }
};

std::string make_share_key() { return base::ids::random_token_hex(16); }

std::vector<std::string> MediaShareRegistry::share(const std::vector<std::string>& paths) {
    std::vector<std::string> keys;
    keys.reserve(paths.size());
    std::lock_guard lock(mutex_);
    for (const std::string& path : paths) {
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

std::string_view media_key_of_target(std::string_view target) {
    while (target.starts_with(kMediaPrefix)) target.remove_prefix(kMediaPrefix.size());
    return target.substr(0, target.find('?'));
}

MediaServer::MediaServer(const MediaShareRegistry& registry) : registry_(registry) {}

MediaServer::~MediaServer() = default;

base::Result<void> MediaServer::start_listener(const std::string& host, std::uint16_t port) {
    auto socket = base::net_socket::listen_numeric(host, port);
    if (!socket) return std::unexpected(std::move(socket.error()));
    auto listener = std::make_unique<Listener>();
    MediaHttpServer& server = *listener->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkersPerListener); };
    server.set_payload_max_length(kRequestBodyLimit);
    const MediaShareRegistry* registry = &registry_;
    const auto handler = [registry](const httplib::Request& req, httplib::Response& res) {
        answer_request(*registry, req, res);
    };
    server.Get(".*", handler).Post(".*", handler).Put(".*", handler);
    server.Patch(".*", handler).Delete(".*", handler).Options(".*", handler);
    if (host.find(':') == std::string::npos) port_.store(socket->port);
    server.adopt(std::move(socket->fd));
    listener->thread = std::thread([&server, finished = &listener->finished] {
        server.listen_after_bind();
        finished->store(true);
    });
    const auto until = std::chrono::steady_clock::now() + kStartWait;
    while (!server.is_running() && !listener->finished.load() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    listeners_.push_back(std::move(listener));
    return {};
}

base::Result<std::uint16_t> MediaServer::init(std::uint16_t port) {
    std::call_once(once_, [&] {
        if (auto v4 = start_listener("127.0.0.1", port); !v4) {
            started_ = base::fail("порт " + std::to_string(port) + " занят: " + v4.error().message);
            return;
        }
        // Links name "localhost", which may resolve to either address; the
        // IPv4 listener serves alone when ::1 cannot be opened.
        if (port != 0) (void)start_listener("::1", port);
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
    if (error != std::errc{} || end != value.data() + value.size()) return kMediaServerPort;
    return port;
}

base::Result<void> check_window_media_scope(const AssetScopeHooks& scope, std::string_view path) {
    if (!asset_scope_allows(scope, fs::path(path))) return base::fail(std::string(kOutsideScopeText));
    return {};
}

base::Result<std::vector<std::string>> figma_share_media(MediaBridge& bridge, const AssetScopeHooks& scope,
                                                         const FigmaShareMediaArgs& args, std::uint16_t port) {
    for (const std::string& path : args.paths) {
        if (auto allowed = check_window_media_scope(scope, path); !allowed) return std::unexpected(allowed.error());
    }
    auto started = bridge.server.init(port);
    if (!started) return std::unexpected(started.error());
    std::vector<std::string> links;
    links.reserve(args.paths.size());
    for (const std::string& key : bridge.registry.share(args.paths)) links.push_back(share_link(*started, key));
    return links;
}

}  // namespace qn::files
