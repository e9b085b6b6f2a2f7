// Single instance over a Unix socket. A lock file next to the socket makes
// "is someone listening, else listen myself" one step for concurrent starts.
// The hand-over is one JSON text {"args": [...], "cwd": "..."}, closed by the
// end of the stream; the first instance answers "ok\n".
#include "platform/single_instance.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include <nlohmann/json.hpp>

#include "base/fd.h"
#include "platform/folders.h"

namespace qn::platform {

namespace {

// 1 << 20 is 1048576 bytes. on_chunk checks it after appending, so the text can pass the limit by
// up to one 64 KiB read before the connection is dropped.
constexpr std::size_t largest_hand_over = 1 << 20;
constexpr auto lock_wait = std::chrono::seconds(5);
constexpr int reply_timeout_s = 5;

// State of the listening side, one per process. A non-null service means this process is
// listening: listen_on fills the fields once the bind has worked, and release_single_instance
// clears the service again.
struct Listener {
    GSocketService* service = nullptr;
    std::function<void(SecondStart)> on_second;
    std::filesystem::path socket;
};

Listener& listener() {
    static Listener instance;
    return instance;
}

// ------------------------------------------------------------ wire format

std::string encode(const SecondStart& start) {
    nlohmann::json value = {{"args", start.args}, {"cwd", start.cwd}};
    return value.dump();
}

// Parses without exceptions, so bad JSON comes back as nullopt. "args" must be an array of
// strings, while "cwd" may be missing or of another type and is then left at its default:
// {"args":["a"]} is accepted, {"args":[1]} is not.
std::optional<SecondStart> decode(const std::string& text) {
    auto value = nlohmann::json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    SecondStart start;
    auto args = value.find("args");
    if (args == value.end() || !args->is_array()) return std::nullopt;
    for (const auto& item : *args) {
        if (!item.is_string()) return std::nullopt;
        start.args.push_back(item.get<std::string>());
    }
    auto cwd = value.find("cwd");
    if (cwd != value.end() && cwd->is_string()) start.cwd = cwd->get<std::string>();
    return start;
}

// ------------------------------------------------------------ second start

base::Result<sockaddr_un> address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // sun_path holds 108 bytes on Linux and the copy below includes the closing zero, so 107 bytes
    // is the longest path that passes.
    if (text.size() >= sizeof(address.sun_path)) return base::fail("socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool write_all(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // send may take only part of the data, so the loop goes on from done. MSG_NOSIGNAL turns a
        // closed peer into an error return; without it SIGPIPE would end the program. A send that
        // runs into the timeout also ends in false.
        ssize_t n = ::send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// True when a running instance took the hand-over. A busy instance may read
// it later: once it is written, the start is handed over.
bool hand_over(const sockaddr_un& address, const SecondStart& own) {
    base::Fd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return false;
    timeval timeout{reply_timeout_s, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    // Fails when the socket file is missing or nobody listens behind it; that false is what lets
    // claim_single_instance listen itself.
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) return false;
    if (!write_all(fd.get(), encode(own))) return false;
    ::shutdown(fd.get(), SHUT_WR);
    // Waits at most reply_timeout_s for the answer. Its content is not looked at, as the text has
    // been written by now.
    char reply[8] = {};
    (void)::recv(fd.get(), reply, sizeof(reply), 0);
    return true;
}

// ------------------------------------------------------------ first instance

struct Incoming {
    // Holds the reference taken in on_incoming, which answer_and_close gives back.
    GSocketConnection* connection;
    // Belongs to the connection and is valid only as long as it; it is not released separately.
    GInputStream* in;
    std::string text;
};

// Every incoming connection ends here, and the Incoming is freed on return. With ok false the peer
// sees the stream close without an answer.
void answer_and_close(std::unique_ptr<Incoming> incoming, bool ok) {
    if (ok) {
        GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(incoming->connection));
        g_output_stream_write_all(out, "ok\n", 3, nullptr, nullptr, nullptr);
    }
    g_io_stream_close(G_IO_STREAM(incoming->connection), nullptr, nullptr);
    g_object_unref(incoming->connection);
}

// One step of the read loop: it takes the Incoming back from the raw pointer, appends the chunk
// and starts the next read with itself as callback. A chunk of size 0 is the end of the stream,
// which the sender causes by shutting down its writing side; only then is the text decoded.
void on_chunk(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Incoming> incoming(static_cast<Incoming*>(data));
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, nullptr);
    if (bytes == nullptr) return answer_and_close(std::move(incoming), false);
    gsize size = 0;
    const auto* chunk = static_cast<const char*>(g_bytes_get_data(bytes, &size));
    if (size > 0) incoming->text.append(chunk, size);
    g_bytes_unref(bytes);
    if (incoming->text.size() > largest_hand_over) return answer_and_close(std::move(incoming), false);
    if (size > 0) {
        // Copied out first because the order in which arguments are evaluated is not fixed: after
        // release(), incoming->in would go through a null pointer.
        GInputStream* in = incoming->in;
        g_input_stream_read_bytes_async(in, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, on_chunk, incoming.release());
        return;
    }
    auto start = decode(incoming->text);
    // The answer goes out before on_second runs, so the second start, blocked in recv, need not
    // wait for whatever the callback does.
    answer_and_close(std::move(incoming), start.has_value());
    if (start && listener().on_second) listener().on_second(std::move(*start));
}

gboolean on_incoming(GSocketService* /*service*/, GSocketConnection* connection, GObject* /*source*/,
                     gpointer /*unused*/) {
    // The service drops its own reference when this handler returns, but the reads go on after
    // that; this one keeps the connection alive until answer_and_close.
    g_object_ref(connection);
    auto incoming = std::make_unique<Incoming>(Incoming{connection, nullptr, {}});
    incoming->in = g_io_stream_get_input_stream(G_IO_STREAM(connection));
    GInputStream* in = incoming->in;
    g_input_stream_read_bytes_async(in, 64 * 1024, G_PRIORITY_DEFAULT, nullptr, on_chunk, incoming.release());
    return TRUE;
}

// Call it only after hand_over has failed: the remove below would otherwise take the path away
// from an instance that still listens. It has to come first, since binding to an existing path
// fails.
base::Result<void> listen_on(const std::filesystem::path& path, std::function<void(SecondStart)> on_second) {
    std::error_code ec;
    std::filesystem::remove(path, ec);  // a socket left by an ended instance
    GSocketAddress* address = g_unix_socket_address_new(path.c_str());
    GSocketService* service = g_socket_service_new();
    GError* error = nullptr;
    const bool added = g_socket_listener_add_address(G_SOCKET_LISTENER(service), address, G_SOCKET_TYPE_STREAM,
                                                     G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, &error) != FALSE;
    g_object_unref(address);
    if (!added) {
        std::string text = error != nullptr ? error->message : "listen failed";
        g_clear_error(&error);
        g_object_unref(service);
        return base::fail("cannot listen on " + path.string() + ": " + text);
    }
    // Connected before the service starts, so no connection can arrive without a handler.
    // Accepting and reading both run on the GLib main loop.
    g_signal_connect(service, "incoming", G_CALLBACK(on_incoming), nullptr);
    g_socket_service_start(service);
    // Stored only after the bind has worked; a failed listen leaves the service null and
    // release_single_instance has nothing to undo.
    listener().service = service;
    listener().on_second = std::move(on_second);
    listener().socket = path;
    return {};
}

// Held while one start decides; a bounded wait, then the start goes on alone.
base::Fd take_lock(const std::filesystem::path& path) {
    // The lock lasts as long as this descriptor is open, so the returned Fd is the lock. O_CLOEXEC
    // keeps a program started by exec from inheriting it.
    base::Fd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!fd) return fd;
    const auto deadline = std::chrono::steady_clock::now() + lock_wait;
    // Tries without blocking every 20 ms, about 250 times in the 5 seconds, because a blocking
    // flock has no time limit of its own. On timeout the caller gets an empty Fd.
    while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) return base::Fd();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return fd;
}

}  // namespace

// Both starts must compute the same path to meet. For the id "app", a runtime folder of
// /run/user/1000 gives /run/user/1000/app.sock; with the variable unset or not absolute it is
// app/instance.sock under the cache folder, or under the temporary folder if there is none.
std::filesystem::path instance_socket_path(const std::string& id) {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && *runtime == '/') return std::filesystem::path(runtime) / (id + ".sock");
    auto cache = user_cache_dir();
    return (cache ? *cache : std::filesystem::temp_directory_path()) / id / "instance.sock";
}

base::Result<InstanceRole> claim_single_instance(const std::string& id, const SecondStart& own,
                                                 std::function<void(SecondStart)> on_second) {
    const auto path = instance_socket_path(id);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    auto address = address_of(path);
    if (!address) return std::unexpected(address.error());
    // Held until this function returns, over both the hand-over and the listen. Of two concurrent
    // starts the later one waits here until the earlier one listens, and its connect then
    // succeeds: the kernel queues it even if the main loop does not run yet.
    base::Fd lock = take_lock(std::filesystem::path(path.string() + ".lock"));
    if (hand_over(*address, own)) return InstanceRole::handed_over;
    if (auto listening = listen_on(path, std::move(on_second)); !listening) return std::unexpected(listening.error());
    return InstanceRole::first;
}

// Does nothing unless this process is the listening one, so a start that handed over cannot remove
// the first instance's socket, and a second call has no effect.
void release_single_instance() {
    auto& l = listener();
    if (l.service == nullptr) return;
    g_socket_service_stop(l.service);
    g_socket_listener_close(G_SOCKET_LISTENER(l.service));
    g_object_unref(l.service);
    l.service = nullptr;
    std::error_code ec;
    std::filesystem::remove(l.socket, ec);
}

}  // namespace qn::platform
