#pragma once
// The design-tool bridge: a small HTTP/1.1 server on the loopback addresses
// through which a plug-in of the design tool fetches the files the user
// shares with it. `figma_share_media` checks each file against the asset
// scope, registers it under a random share key and answers one link per
// file, "http://localhost:<port>/media/<key>". The server starts with the
// first share and runs until the process ends; it answers only for keys in
// the registry, 200 with the file streamed from disk or 404 "not found".
// Any web page can reach the loopback addresses, so every client is taken as
// hostile: each connection is bounded in time and size, their number is
// bounded, and the scope is checked again at every request.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "files/asset_scope.h"

namespace qn::files {

namespace fs = std::filesystem;

inline constexpr std::uint16_t kMediaServerPort = 8787;
// Names another port; tests take a free one with 0.
inline constexpr const char* kMediaServerPortVariable = "QN_MEDIA_SERVER_PORT";
inline constexpr std::string_view kOutsideScopeText =
    "файл вне области, разрешённой окну, — мост отдаёт только медиа приложения";
inline constexpr std::string_view kMediaPrefix = "/media/";
// Bodies from this size on go out chunked to HTTP/1.1 clients.
inline constexpr std::uint64_t kChunkedFrom = 32768;

// 128 random bits as 32 lower-case hexadecimal digits: a key that guards a
// file must not be guessable by other local programs or web pages.
std::string make_share_key();

// Share key -> the path exactly as the page sent it. Entries are only added
// and live until the process ends.
class MediaShareRegistry {
public:
    // One key per path, in order, under one lock: the key the path already
    // has (byte-for-byte the same text), else a new one.
    std::vector<std::string> share(const std::vector<std::string>& paths);
    std::optional<fs::path> lookup(std::string_view key) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, fs::path, std::less<>> paths_;
    std::map<std::string, std::string, std::less<>> keys_;
};

// The Content-Type the server gives a file by the extension of its name
// (png, jpg, jpeg, gif, webp, bmp, svg in any letter case), else
// "application/octet-stream".
std::string_view media_content_type(const fs::path& path);

// The share key a request target names: every leading "/media/" removed,
// then cut at the first "?". A target without the prefix stays whole.
std::string_view media_key_of_target(std::string_view target);

// What one client may take of the server.
struct MediaServerLimits {
    // From a request's first byte until its head (and a small body) is in.
    std::chrono::milliseconds request = std::chrono::seconds(10);
    // A kept-alive or new connection that sends nothing.
    std::chrono::milliseconds idle = std::chrono::seconds(5);
    // An answer the client takes no byte of.
    std::chrono::milliseconds write_stall = std::chrono::seconds(10);
    std::size_t line = 8192;          // request line, and each header line
    std::size_t header_count = 100;
    std::size_t head = 32 * 1024;     // request line and headers together
    std::size_t body = 64 * 1024;     // read and dropped; a larger one closes the connection after the answer
    std::size_t connections = 64;     // per listener; the one idle longest makes room
};

// The loopback listeners: 127.0.0.1 and, when it can be opened, ::1, each
// served by one thread that multiplexes all its connections.
class MediaServer {
public:
    explicit MediaServer(const MediaShareRegistry& registry, MediaServerLimits limits = {});
    ~MediaServer();  // stops the listeners
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // The first call starts the server on `port` (0: a free one, and no ::1
    // listener); that call's outcome, the bound port or "порт {port} занят:
    // {system error}", answers it and every later call.
    base::Result<std::uint16_t> init(std::uint16_t port);
    // The port links are built from: the bound one once started.
    std::uint16_t port() const { return port_.load(); }
    // The scope every request is checked against; the last one set holds.
    void set_scope(const AssetScopeHooks& scope);

private:
    struct Listener;
    base::Result<void> start_listener(const std::string& host, std::uint16_t port);
    std::shared_ptr<const AssetScopeHooks> scope() const;

    const MediaShareRegistry& registry_;
    const MediaServerLimits limits_;
    std::shared_ptr<const AssetScopeHooks> scope_;  // under scope_mutex_
    mutable std::mutex scope_mutex_;
    std::once_flag once_;
    std::optional<base::Result<std::uint16_t>> started_;
    std::atomic<std::uint16_t> port_{kMediaServerPort};
    std::vector<std::unique_ptr<Listener>> listeners_;
};

// The registry and the server that serves it.
struct MediaBridge {
    explicit MediaBridge(MediaServerLimits limits = {}) : server(registry, limits) {}
    MediaShareRegistry registry;
    MediaServer server;
};

// The process-wide bridge; it is never destroyed.
MediaBridge& media_bridge();

// kMediaServerPort, or the port QN_MEDIA_SERVER_PORT names (0 to 65535).
std::uint16_t media_server_requested_port();

// The scope test of the bridge: kOutsideScopeText unless the asset scope
// admits the path (links resolved; a path under the storage root that does
// not exist yet is admitted).
base::Result<void> check_window_media_scope(const AssetScopeHooks& scope, std::string_view path);

struct FigmaShareMediaArgs {
    std::vector<std::string> paths;
    static constexpr auto fields = std::tuple{base::field("paths", &FigmaShareMediaArgs::paths)};
};

// `figma_share_media` — main thread. Every path is checked before any is
// registered or the server started; one link per path, in order. The server
// checks the scope again at every request, since a shared path may later
// become a link that leads out.
base::Result<std::vector<std::string>> figma_share_media(MediaBridge& bridge, const AssetScopeHooks& scope,
                                                         const FigmaShareMediaArgs& args,
                                                         std::uint16_t port = media_server_requested_port());

}  // namespace qn::files
