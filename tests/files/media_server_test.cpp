// The design-tool bridge driven from outside with curl: what the loopback
// server answers and how, the share registry and its keys, the once-only
// start, and the scope every shared path is checked against.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/net_socket.h"
#include "base/process.h"
#include "base/text.h"
#include "files/plugin/media_server.h"
#include "files_fixture.h"

namespace qn::files {
namespace {

using namespace std::string_literals;

// A failed run leaves the defaults in place, so a status of 0 cannot be mistaken for an answer. A
// header sent twice keeps its last value.
struct Reply {
    int status = 0;  // 0: curl could not connect
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

// One request through the curl program; `options` before the address.
Reply curl(const std::string& url, std::vector<std::string> options = {}) {
    base::ProcessSpec spec;
    spec.program = "curl";
    // -i puts the head into the output, where it is parsed below. --noproxy keeps a proxy set in
    // the environment out of loopback requests. The 20 seconds lie below the 30 of base::run, so
    // curl gives up first and reports it by its exit code.
    spec.args = {"-sS", "-i", "--max-time", "20", "--noproxy", "*"};
    spec.args.insert(spec.args.end(), options.begin(), options.end());
    spec.args.push_back(url);
    auto ran = base::run(spec, std::chrono::seconds(30));
    Reply reply;
    // Without --fail curl exits with success on a 404 too, so error answers get past this line and
    // can be examined.
    if (!ran || !ran->status.success()) return reply;
    const std::string& out = ran->out;
    const std::size_t end = out.find("\r\n\r\n");
    std::string_view head = std::string_view(out).substr(0, end);
    reply.body = end == std::string::npos ? "" : out.substr(end + 4);
    // Takes the three characters after the first space: "HTTP/1.1 404 Not Found" gives 404.
    reply.status = std::stoi(std::string(head.substr(head.find(' ') + 1, 3)));
    // Starts at the end of the status line and goes from one line break to the next. The last
    // header has no break after it, so `next` is npos and the rest of the head is taken.
    for (std::size_t at = head.find("\r\n"); at != std::string_view::npos;) {
        const std::size_t next = head.find("\r\n", at + 2);
        const std::string_view line = head.substr(at + 2, next == std::string_view::npos ? next : next - at - 2);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos) {
            // Header names do not depend on case. Storing them in lower case lets the tests look
            // them up with one spelling.
            reply.headers[base::text::lowercase_ascii(line.substr(0, colon))] =
                std::string(base::text::trim_unicode(line.substr(colon + 1)));
        }
        at = next;
    }
    return reply;
}

// A plain loopback connection for the clients curl cannot play.
base::Fd connect_to(std::uint16_t port) {
    auto addresses = base::net_socket::resolve("127.0.0.1", port);
    // Failure gives an empty descriptor here and below, which callers can test for.
    if (!addresses || addresses->empty()) return {};
    auto socket = base::net_socket::connect_within(addresses->front(), std::chrono::seconds(2));
    return socket ? std::move(*socket) : base::Fd();
}

// send may accept a part of the bytes, so the view is moved on until nothing is left. False means
// that the peer has gone or the socket's time limit has passed.
bool send_all(const base::Fd& socket, std::string_view bytes) {
    while (!bytes.empty()) {
        // Writing to a connection the server has closed would raise SIGPIPE and end the test
        // program. With this flag it becomes an ordinary error.
        const ssize_t sent = ::send(socket.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

struct Drained {
    std::string bytes;
    bool closed = false;  // the server ended the connection; else `limit` passed
};

// Whatever the server sends until it closes, `until` holds of what came, or
// `limit` passes with nothing more.
Drained drain(const base::Fd& socket, std::chrono::milliseconds limit,
              const std::function<bool(const std::string&)>& until = {}) {
    // The limit holds for one wait, not for the whole loop: a server that keeps sending within it
    // can keep this going longer.
    base::net_socket::limit_io(socket, limit);
    Drained got;
    char piece[4096];
    for (;;) {
        const ssize_t n = ::recv(socket.get(), piece, sizeof piece, 0);
        if (n <= 0) {
            // Zero is an orderly end. A reset counts too, since Linux sends one when a socket is
            // closed with input still unread, as after a head that was cut off. Other errors, a
            // timeout among them, leave `closed` false.
            got.closed = n == 0 || errno == ECONNRESET;
            return got;
        }
        got.bytes.append(piece, static_cast<std::size_t>(n));
        if (until && until(got.bytes)) return got;
    }
}

// Drops the `closed` flag, so a caller cannot tell an ended connection from a limit that has
// passed. It suits tests that judge by the bytes alone.
std::string read_until_closed(const base::Fd& socket, std::chrono::milliseconds limit) {
    return drain(socket, limit).bytes;
}

// The state of the server's end of the loopback connection whose client end
// is `socket`, as /proc/net/tcp writes it ("01" established, "04" closed by
// the server with data still queued); "" once it is gone.
std::string server_end_state(const base::Fd& socket, std::uint16_t server_port) {
    // The client's own port, together with the server's, singles out one connection among the many
    // to the same server.
    sockaddr_in own{};
    socklen_t length = sizeof own;
    ::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&own), &length);
    const std::string local = fmt::format("0100007F:{:04X}", server_port);
    const std::string remote = fmt::format("0100007F:{:04X}", ntohs(own.sin_port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the titles
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state;
        fields >> slot >> from >> to >> state;
        // A loopback connection has two rows with the addresses swapped. Asking for the server's
        // port on the local side picks the server's end.
        if (from == local && to == remote) return state;
    }
    return "";
}

// The second field of statm counts resident pages: 1000 pages of 4096 bytes give 4,096,000. The
// server runs inside the test process, so its buffers are part of this figure.
std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::uint16_t port_of(const std::string& link) {
    const std::size_t colon = link.rfind(':');
    return static_cast<std::uint16_t>(std::stoi(link.substr(colon + 1, link.find('/', colon) - colon - 1)));
}

// Sends a request's head without end, as one endless header or as endless
// small ones, until the server cuts it off, `stop` is set or 100 MB went out.
void flood_headers(std::uint16_t port, bool one_header, const std::atomic<bool>& stop) {
    const base::Fd socket = connect_to(port);
    if (!socket) return;
    // If the server stops reading without closing, the sends run into this limit and fail, so the
    // thread comes to an end.
    base::net_socket::limit_io(socket, std::chrono::seconds(2));
    if (!send_all(socket, one_header ? "GET /media/x HTTP/1.1\r\nX-Flood: " : "GET /media/x HTTP/1.1\r\n")) return;
    std::string piece;
    // One piece of pure letters has no line break, so the header it belongs to never ends. The
    // other piece holds complete short headers, named by their offset (X-F0, X-F9 and so on), and
    // the blank line that would finish the head never comes.
    if (one_header) {
        piece.assign(64 * 1024, 'a');
    } else {
        while (piece.size() < 64 * 1024) piece += "X-F" + std::to_string(piece.size()) + ": v\r\n";
    }
    // The bound is 100 MiB, 1600 pieces of 64 KiB in the case of one header. `stop` is looked at
    // between pieces.
    for (std::size_t sent = 0; sent < (100u << 20) && !stop.load(); sent += piece.size()) {
        if (!send_all(socket, piece)) return;
    }
}

// Lets the system choose a port and gives it up again when the listener goes out of scope, so that
// a test knows the number before the server starts. Gives 0 if listening fails.
std::uint16_t free_port() {
    auto socket = base::net_socket::listen_numeric("127.0.0.1", 0);
    return socket ? socket->port : 0;
}

// Supplies a scope that admits what lies below root_, a folder outside it, and a bridge with
// default limits. Tests that need other limits make a bridge of their own.
class MediaServerTest : public testing::FilesFixture {
protected:
    // The base has to run first, because root_ and dir_ come from it.
    void SetUp() override {
        FilesFixture::SetUp();
        scope_.allows = [this](const fs::path& resolved) {
            if (narrowed_.load()) return false;
            // The root is resolved because the path it is compared with is resolved too. The
            // closing slash matters: without it a root "/t/root" would also admit "/t/root2/x".
            // The root itself is not admitted either.
            const std::string base = fs::canonical(root_).string() + "/";
            return resolved.string().starts_with(base);
        };
        outside_ = dir_ / "outside";
        fs::create_directories(outside_);
    }

    // Links of one share, or the error text as the only element.
    std::vector<std::string> share(std::vector<std::string> paths, std::uint16_t port = 0) {
        // With port 0 the system picks a free port, and the links returned carry the number.
        auto links = figma_share_media(bridge_, scope_, {std::move(paths)}, port);
        if (!links) return {links.error().message};
        return *links;
    }

    std::string link_of(const fs::path& path) {
        auto links = share({path.string()});
        return links.empty() ? "" : links.front();
    }

    // The link with its path replaced.
    static std::string with_path(const std::string& link, const std::string& path) {
        const std::size_t slash = link.find('/', std::string("http://").size());
        return link.substr(0, slash) + path;
    }
    static std::string key_of(const std::string& link) { return link.substr(link.rfind('/') + 1); }

    // Checks that a refusal looks the same whatever its reason: the same body and type, and none
    // of the fields a served file gets. The answer thus tells a client nothing about why.
    static void expect_not_found(const Reply& reply, const std::string& what) {
        EXPECT_EQ(reply.status, 404) << what;
        EXPECT_EQ(reply.body, "not found") << what;
        EXPECT_EQ(reply.headers.count("content-type") ? reply.headers.at("content-type") : "",
                  "text/plain; charset=UTF-8")
            << what;
        EXPECT_EQ(reply.headers.count("access-control-allow-origin"), 0u) << what;
        EXPECT_EQ(reply.headers.count("cache-control"), 0u) << what;
    }

    // A bridge of its own with small bounds, and the link of `path` on it.
    std::unique_ptr<MediaBridge> bounded_bridge(const MediaServerLimits& limits) {
        return std::make_unique<MediaBridge>(limits);
    }
    // Any failure gives an empty link instead of the error text that link_of returns.
    std::string link_on(MediaBridge& bridge, const fs::path& path) {
        auto links = figma_share_media(bridge, scope_, {{path.string()}}, 0);
        return links && links->size() == 1 ? links->front() : "";
    }

    // No time limit that a test could reach: what ends a connection is the server's own doing.
    static MediaServerLimits patient(MediaServerLimits limits) {
        // Ten minutes is far beyond the 30 seconds the tests wait, so a connection that ends
        // during a test was not ended by time.
        limits.request = limits.idle = limits.write_stall = std::chrono::minutes(10);
        return limits;
    }

    static MediaServerLimits small_limits() {
        MediaServerLimits limits;
        limits.request = std::chrono::milliseconds(600);
        limits.idle = std::chrono::milliseconds(400);
        limits.write_stall = std::chrono::milliseconds(400);
        // Eight lines of 256 bytes would make 2048, twice the bound of the whole head. The three
        // bounds can therefore each be broken without breaking the others.
        limits.line = 256;
        limits.header_count = 8;
        limits.head = 1024;
        limits.body = 1024;
        limits.connections = 8;
        return limits;
    }

    // Order matters here. Members are destroyed in reverse, so the bridge goes before the flag and
    // the hooks that a running request may still use.
    AssetScopeHooks scope_;
    // Atomic because requests consult the scope on the server's side while the test thread changes
    // it.
    std::atomic<bool> narrowed_{false};
    MediaBridge bridge_;
    fs::path outside_;
};

// A file of 1 KiB is sent with its length and one of 1 MiB in chunks. An HTTP/1.0 client gets the
// length for the large file too, since that version has no chunked coding.
TEST_F(MediaServerTest, ServesASharedFileWithItsFieldsAndFraming) {
    const std::string small = std::string(1024, 's');
    std::string large(1 << 20, '\0');
    // 7 is odd, so the pattern runs through all 256 byte values before it repeats. NUL, CR and LF
    // are among them, which would show a body treated as text.
    for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    put(root_ / "small.png", small);
    put(root_ / "large.bin", large);
    const std::string small_link = link_of(root_ / "small.png");
    const std::string large_link = link_of(root_ / "large.bin");
    ASSERT_TRUE(small_link.starts_with("http://localhost:")) << small_link;
    EXPECT_EQ(key_of(small_link).size(), 32u);

    const Reply got = curl(small_link);
    EXPECT_EQ(got.status, 200);
    EXPECT_EQ(got.headers.at("content-type"), "image/png");
    EXPECT_EQ(got.headers.at("access-control-allow-origin"), "*");
    EXPECT_EQ(got.headers.at("cache-control"), "no-store");
    EXPECT_EQ(got.headers.at("content-length"), "1024");
    EXPECT_EQ(got.body, small);

    const Reply chunked = curl(large_link);
    EXPECT_EQ(chunked.status, 200);
    EXPECT_EQ(chunked.headers.at("content-type"), "application/octet-stream");
    EXPECT_EQ(chunked.headers.at("transfer-encoding"), "chunked");
    EXPECT_EQ(chunked.headers.count("content-length"), 0u);
    // A plain truth test, because EXPECT_EQ would print a megabyte of binary data when it fails.
    EXPECT_TRUE(chunked.body == large);

    const Reply old = curl(large_link, {"--http1.0"});
    EXPECT_EQ(old.status, 200);
    EXPECT_EQ(old.headers.at("content-length"), std::to_string(large.size()));
    EXPECT_EQ(old.headers.count("transfer-encoding"), 0u);
    EXPECT_TRUE(old.body == large);

    // The whole file, whatever range the client asks for.
    const Reply ranged = curl(small_link, {"-r", "0-9"});
    // A server that honoured the range would answer 206 with ten bytes.
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, small);
}

TEST_F(MediaServerTest, EveryMethodAndTargetFormIsAnsweredAlike) {
    put(root_ / "a.jpg", "jpeg bytes");
    const std::string link = link_of(root_ / "a.jpg");
    const std::string key = key_of(link);
    EXPECT_EQ(curl(link + "?x=1").body, "jpeg bytes");
    // "/media/" is taken off the front as often as it occurs there: first "/media//media/k"
    // becomes "/media/k", then "k".
    EXPECT_EQ(curl(with_path(link, "/media//media/" + key)).body, "jpeg bytes");
    const Reply head = curl(link, {"-I"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.headers.at("content-type"), "image/jpeg");
    EXPECT_EQ(head.body, "");
    // The body of the POST is read past and has no influence on the answer.
    const Reply post = curl(link, {"-X", "POST", "--data", "ignored"});
    EXPECT_EQ(post.status, 200);
    EXPECT_EQ(post.body, "jpeg bytes");
    EXPECT_EQ(curl(link, {"-X", "DELETE"}).body, "jpeg bytes");

    // After one "/media/" is taken off, "media/<key>" is left. Without its leading slash it is no
    // prefix any more, so the rest is looked up as a key that nobody has.
    expect_not_found(curl(with_path(link, "/media/media/" + key)), "/media/media/<key>");
    expect_not_found(curl(with_path(link, "/" + key)), "/<key>");
    expect_not_found(curl(with_path(link, "/media/" + key.substr(1))), "an unknown key");
    expect_not_found(curl(with_path(link, "/media/")), "no key");
}

TEST_F(MediaServerTest, FoldersAndMissingFilesAreNotFoundUntilAFileIsThere) {
    // The scope admits a folder, so sharing it succeeds. That it is not a file comes out at the
    // request.
    fs::create_directories(root_ / "folder.png");
    const std::string folder = link_of(root_ / "folder.png");
    expect_not_found(curl(folder), "a folder");

    // Not there yet, but inside the scope: shared, and served once it exists.
    const std::string later = link_of(root_ / "later" / "pic.png");
    ASSERT_TRUE(later.starts_with("http://")) << later;
    expect_not_found(curl(later), "a file not made yet");
    put(root_ / "later" / "pic.png", "now");
    EXPECT_EQ(curl(later).body, "now");
    // The link stands for the path, not for the bytes at the time of sharing, so the new content
    // must appear under the old link.
    put(root_ / "later" / "pic.png", "replaced");
    EXPECT_EQ(curl(later).body, "replaced");
    fs::remove(root_ / "later" / "pic.png");
    expect_not_found(curl(later), "a deleted file");
}

// The registry goes by the text of the path. A repeated path gets its existing key back, while
// "//a.png" is another text and gets a key of its own, though both lead to one file.
TEST_F(MediaServerTest, OnePathOneLinkAndTwoSpellingsTwoLinks) {
    put(root_ / "a.png", "a");
    const auto first = share({(root_ / "a.png").string(), (root_ / "a.png").string()});
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], first[1]);
    EXPECT_EQ(share({(root_ / "a.png").string()}), std::vector<std::string>{first[0]});
    const auto other = share({root_.string() + "//a.png"});
    ASSERT_EQ(other.size(), 1u);
    EXPECT_NE(other[0], first[0]);
    EXPECT_EQ(curl(other[0]).body, "a");
    EXPECT_EQ(share({}), std::vector<std::string>{});
}

TEST_F(MediaServerTest, APathOutsideTheScopeFailsTheWholeCallBeforeTheServerStarts) {
    put(root_ / "in.png", "in");
    put(outside_ / "out.png", "out");
    const std::uint16_t port = free_port();
    // One bad path is enough: the good path before it gets no link either, and the error is the
    // only element.
    EXPECT_EQ(share({(root_ / "in.png").string(), (outside_ / "out.png").string()}, port),
              std::vector<std::string>{std::string(kOutsideScopeText)});
    // Status 0 means that nothing listens on the port, so the paths were checked before the server
    // was started.
    EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port) + "/media/x").status, 0);

    // The refused call did not use up the one start, so a valid call can still bring the server up
    // on this port.
    const auto links = share({(root_ / "in.png").string()}, port);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0], "http://localhost:" + std::to_string(port) + "/media/" + key_of(links[0]));
    EXPECT_EQ(curl(links[0]).body, "in");
    EXPECT_EQ(curl("http://127.0.0.1:" + std::to_string(port) + "/media/" + key_of(links[0])).body, "in");
    // Loopback over IPv6 is checked only where the machine has it. Otherwise this part is left
    // out.
    if (base::net_socket::listen_numeric("::1", 0)) {
        EXPECT_EQ(curl("http://[::1]:" + std::to_string(port) + "/media/" + key_of(links[0])).body, "in");
    }
}

TEST_F(MediaServerTest, ATakenPortFailsTheFirstAndEveryLaterCall) {
    auto taken = base::net_socket::listen_numeric("127.0.0.1", 0);
    ASSERT_TRUE(taken);
    put(root_ / "a.png", "a");
    const std::string expected =
        "порт " + std::to_string(taken->port) + " занят: Address already in use (os error 98)";
    EXPECT_EQ(share({(root_ / "a.png").string()}, taken->port), std::vector<std::string>{expected});
    // The port is free from here on, yet the later calls still fail: the result of the first start
    // is kept and not tried again. The last call shares nothing and asks for another port, and it
    // gets the old error all the same.
    taken->fd.reset();
    EXPECT_EQ(share({(root_ / "a.png").string()}, taken->port), std::vector<std::string>{expected});
    EXPECT_EQ(share({}, 0), std::vector<std::string>{expected});
}

TEST_F(MediaServerTest, LinksLeadNoWhereTheScopeDoesNotReach) {
    put(outside_ / "secret.txt", "secret");
    fs::create_directory_symlink(outside_, root_ / "L");
    fs::create_symlink(outside_ / "secret.txt", root_ / "file-link.txt");
    fs::create_symlink(outside_ / "gone.txt", root_ / "dangling.txt");
    put(root_ / "inside.png", "inside");
    fs::create_symlink(root_ / "inside.png", root_ / "inner-link.png");
    // The paths lead out through a linked folder, a linked file and a link whose target is
    // missing. In two of them folders that do not exist, followed by "..", stand in front of the
    // link, and taking the text at face value must not hide it. A relative and an empty path are
    // refused as well.
    for (const fs::path& path : {root_ / "L" / "secret.txt", root_ / "nope" / ".." / "L" / "secret.txt",
                                 root_ / "n1" / "n2" / ".." / ".." / "L" / "secret.txt", root_ / "file-link.txt",
                                 root_ / "dangling.txt", root_ / "dangling.txt" / "x", root_ / ".." / "outside",
                                 fs::path("relative/none.png"), fs::path()}) {
        EXPECT_EQ(share({path.string()}), std::vector<std::string>{std::string(kOutsideScopeText)}) << path;
    }
    // Being a link is no ground for refusal. What counts is where it ends.
    EXPECT_EQ(curl(link_of(root_ / "inner-link.png")).body, "inside");
    // "sub" has to exist for "sub/.." to be walked. The case after it differs in just this: "none"
    // is missing, so the path is refused although its text would shorten to a file inside.
    fs::create_directories(root_ / "sub");
    EXPECT_EQ(curl(link_of(root_ / "sub" / ".." / "inside.png")).body, "inside");
    // Nothing exists to climb out of: the system could not open it either.
    EXPECT_EQ(share({(root_ / "none" / ".." / "inside.png").string()}),
              std::vector<std::string>{std::string(kOutsideScopeText)});
}

TEST_F(MediaServerTest, TheScopeIsCheckedAgainAtEveryRequest) {
    put(root_ / "a.png", "inside");
    put(root_ / "real.png", "real");
    put(outside_ / "secret.png", "secret");
    put(root_ / "dir" / "b.png", "b");
    // Both links are given out while their files lie inside the scope. The same two links are then
    // requested after the disk has changed beneath them.
    const std::string file = link_of(root_ / "a.png");
    const std::string in_folder = link_of(root_ / "dir" / "b.png");
    ASSERT_EQ(curl(file).body, "inside");
    ASSERT_EQ(curl(in_folder).body, "b");

    // The shared file, then a folder on its path, become links that lead out.
    fs::remove(root_ / "a.png");
    fs::create_symlink(outside_ / "secret.png", root_ / "a.png");
    expect_not_found(curl(file), "a file turned into a link out");
    // Gives the outside folder a file of the requested name. Without it the 404 below could come
    // from a missing file and would say nothing about the scope.
    put(outside_ / "b.png", "secret b");
    fs::remove_all(root_ / "dir");
    fs::create_directory_symlink(outside_, root_ / "dir");
    expect_not_found(curl(in_folder), "a folder turned into a link out");

    // A link that stays inside is still followed.
    fs::remove(root_ / "a.png");
    // The same link works again once the path leads inside, so an earlier refusal is not
    // remembered.
    fs::create_symlink(root_ / "real.png", root_ / "a.png");
    EXPECT_EQ(curl(file).body, "real");

    // A scope that no longer admits the file.
    narrowed_.store(true);
    expect_not_found(curl(file), "a narrowed scope");
}

// The hostile clients' time limits lie ten minutes away: a server that
// waited for any of them would keep the normal request that long.
TEST_F(MediaServerTest, ANormalGetIsAnsweredWhileHostileClientsHoldConnections) {
    put(root_ / "small.png", "small");
    put(root_ / "large.bin", std::string(16 << 20, 'L'));
    // Only the time limits are moved out of reach. The other bounds keep their defaults.
    auto bridge = bounded_bridge(patient({}));
    const std::string small = link_on(*bridge, root_ / "small.png");
    const std::string large = link_on(*bridge, root_ / "large.bin");
    const std::uint16_t port = port_of(small);
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    // Slow clients: their request one byte every 100 ms.
    for (int i = 0; i < 8; ++i) {
        clients.emplace_back([&, port] {
            const base::Fd socket = connect_to(port);
            // 73 bytes with a key of 32, so at one byte every 100 ms the request takes about seven
            // seconds.
            const std::string request = "GET /media/" + key_of(small) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
            for (std::size_t at = 0; socket && at < request.size() && !stop.load(); ++at) {
                if (!send_all(socket, request.substr(at, 1))) break;
                // The pause is split into ten short ones so that `stop` is noticed within about 10
                // ms.
                for (int t = 0; t < 10 && !stop.load(); ++t) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    // Idle clients: connected, never a byte.
    std::vector<base::Fd> idle;
    for (int i = 0; i < 200; ++i) idle.push_back(connect_to(port));
    // Clients that ask for a large answer and never read it.
    std::vector<base::Fd> deaf;
    for (int i = 0; i < 8; ++i) {
        base::Fd socket = connect_to(port);
        // A small receive buffer keeps the client's kernel from swallowing much of the 16 MiB, so
        // the server soon has an answer it cannot get rid of.
        const int small_buffer = 4096;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
        const std::string request = "GET /media/" + key_of(large) + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        // Two requests at once: while the first answer is stuck, a second one is already waiting
        // on the same connection.
        send_all(socket, request + request);
        deaf.push_back(std::move(socket));
    }
    for (bool one_header : {true, false}) {
        clients.emplace_back([&, port, one_header] { flood_headers(port, one_header, stop); });
    }
    // Gives the hostile clients time to take hold before the first normal request is measured
    // against them.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // EXPECT and not ASSERT: leaving the test here would destroy threads that are still running,
    // which ends the whole program.
    for (int round = 0; round < 5; ++round) EXPECT_EQ(curl(small).body, "small") << "round " << round;
    stop.store(true);
    for (auto& client : clients) client.join();
}

TEST_F(MediaServerTest, MemoryStaysFlatWhileHeadersFlood) {
    put(root_ / "small.png", "small");
    const std::string small = link_of(root_ / "small.png");
    const std::uint16_t port = port_of(small);
    // One request before the first measurement, so that memory taken for serving at all is not
    // counted as growth.
    ASSERT_EQ(curl(small).body, "small");
    for (bool one_header : {true, false}) {
        const std::size_t before = resident_bytes();
        std::atomic<bool> stop{false};
        std::atomic<bool> done{false};
        std::thread flood([&] {
            flood_headers(port, one_header, stop);
            done.store(true);
        });
        // Starting from `before` keeps the difference below from going under zero, which would
        // wrap around in an unsigned type.
        std::size_t most = before;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        // Samples the peak while the flood runs, since memory given back at the end would not show
        // in a single reading. The loop ends after eight seconds even if the flood does not.
        while (!done.load() && std::chrono::steady_clock::now() < until) {
            most = std::max(most, resident_bytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        most = std::max(most, resident_bytes());
        EXPECT_EQ(curl(small).body, "small") << one_header;
        stop.store(true);
        flood.join();
        // Up to 100 MiB are sent, so a server that stored the headers would pass the 4 MiB many
        // times over.
        EXPECT_LT(most - before, std::size_t(4) << 20) << (one_header ? "one endless header" : "endless headers");
    }
}

TEST_F(MediaServerTest, HeadsPastTheirBoundsAreCutOffWithTheirStatus) {
    put(root_ / "a.png", "picture");
    // Without time limits in reach, a connection that ends was closed for its head.
    auto bridge = bounded_bridge(patient(small_limits()));
    const std::string link = link_on(*bridge, root_ / "a.png");
    const std::uint16_t port = port_of(link);
    const std::string target = "/media/" + key_of(link);
    const std::string line = "GET " + target + " HTTP/1.1";
    // `length` is the size of the line without its CR LF: header(0, 90) is the 6 bytes "X-H0: "
    // and 84 letters. It must be at least as long as that name part, or the subtraction wraps.
    const auto header = [](int i, std::size_t length) {
        std::string text = "X-H" + std::to_string(i) + ": ";
        return text + std::string(length - text.size(), 'v') + "\r\n";
    };
    // With the longest request line this makes 258 + 8 * 92 + 2 = 996 bytes, against a bound of
    // 1024.
    std::string eight;  // eight headers of 90 bytes: a head just under its bound
    for (int i = 0; i < 8; ++i) eight += header(i, 90);
    std::string nine;
    for (int i = 0; i < 9; ++i) nine += header(i, 20);
    // 8 * 202 = 1616 bytes, above the 1024 for the head, while 200 stays below the 256 for a line.
    std::string large;  // each line and the count within bounds, the whole not
    for (int i = 0; i < 8; ++i) large += header(i, 200);
    // Without the query the line has 52 bytes, so 203 letters and the question mark fill it to
    // exactly 256.
    const std::string longest_line = "GET " + target + "?" + std::string(256 - line.size() - 1, 'q') + " HTTP/1.1";
    ASSERT_EQ(longest_line.size(), 256u);
    struct Case {
        std::string what;
        std::string request;
        std::string status;
        // False means that the server must keep the connection open after its answer.
        bool closes;
    };
    // A request line over its bound gives 414, headers over theirs 431 and a malformed head 400.
    // The extra "q" also spoils the version, and the expected 414 shows that length is judged
    // first. The endless and unfinished requests never send a blank line, so the server has to
    // answer as soon as a bound is passed.
    const Case cases[] = {
        {"at every bound", longest_line + "\r\n" + eight + "\r\n", "200", false},
        {"a long request line", longest_line + "q\r\n\r\n", "414", true},
        {"an endless request line", "GET /" + std::string(4096, 'q'), "414", true},
        {"a long header", line + "\r\n" + header(0, 257) + "\r\n", "431", true},
        {"an endless header", line + "\r\nX-A: " + std::string(4096, 'a'), "431", true},
        {"nine headers", line + "\r\n" + nine + "\r\n", "431", true},
        {"nine headers, unfinished", line + "\r\n" + nine, "431", true},
        {"a large head", line + "\r\n" + large + "\r\n", "431", true},
        {"no version", "GET " + target + "\r\n\r\n", "400", true},
        {"another version", "GET " + target + " HTTP/2.0\r\n\r\n", "400", true},
        {"a folded header", line + "\r\nX-A: a\r\n b\r\n\r\n", "400", true},
        {"two lengths", line + "\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "400", true},
        {"a bad length", line + "\r\nContent-Length: -1\r\n\r\n", "400", true},
    };
    for (const Case& c : cases) {
        const base::Fd socket = connect_to(port);
        ASSERT_TRUE(socket);
        send_all(socket, c.request);
        // The early stop applies to the connection that stays open, where draining would otherwise
        // wait the full 30 seconds. For the others the end of the connection is awaited.
        const Drained drained = drain(socket, std::chrono::seconds(30), [&](const std::string& got) {
            return !c.closes && got.ends_with("\r\n\r\npicture");
        });
        const std::string& got = drained.bytes;
        EXPECT_TRUE(got.starts_with("HTTP/1.1 " + c.status + " ")) << c.what << ": " << got.substr(0, 60);
        EXPECT_EQ(drained.closed, c.closes) << c.what;
        if (c.closes) {
            EXPECT_NE(got.find("Connection: close\r\n"), std::string::npos) << c.what;
        } else {
            EXPECT_TRUE(got.ends_with("\r\n\r\npicture")) << c.what;
        }
    }
}

// The bridge allows 600 ms for a request and 400 ms each for an idle connection and a stalled
// write. The lower bounds checked below are set a little under these values to allow for timing
// slack.
TEST_F(MediaServerTest, TimeLimitsHoldForTheWholeRequestTheIdleAndTheStalledReader) {
    put(root_ / "a.png", "picture");
    put(root_ / "large.bin", std::string(16 << 20, 'L'));
    auto bridge = bounded_bridge(small_limits());
    const std::string link = link_on(*bridge, root_ / "a.png");
    const std::string large = link_on(*bridge, root_ / "large.bin");
    const std::uint16_t port = port_of(link);
    using std::chrono::milliseconds;
    const auto seconds_since = [](std::chrono::steady_clock::time_point from) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    };

    // One byte every 50 ms: each read is quick, the request as a whole is not.
    // Its head never ends, and sending it takes some twelve seconds; the answer
    // comes while it is still being sent, and not before the limit.
    {
        const base::Fd socket = connect_to(port);
        const auto started = std::chrono::steady_clock::now();
        const std::string request = "GET /media/" + key_of(link) + " HTTP/1.1\r\nX-Slow: " + std::string(200, 's');
        char byte = 0;
        std::size_t at = 0;
        for (; at < request.size(); ++at) {
            if (!send_all(socket, request.substr(at, 1))) break;
            std::this_thread::sleep_for(milliseconds(50));
            // MSG_PEEK leaves the byte in place, so the drain below still sees the answer from its
            // start. MSG_DONTWAIT keeps the check from delaying the next byte.
            if (::recv(socket.get(), &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) break;
        }
        const double answered = seconds_since(started);
        const Drained got = drain(socket, std::chrono::seconds(30));
        EXPECT_TRUE(got.bytes.starts_with("HTTP/1.1 408 ")) << got.bytes.substr(0, 40);
        // Leaving the loop early means the answer, or the end of the connection, came before the
        // request was fully sent.
        EXPECT_LT(at, request.size()) << "the limit counts from the first byte, not from the last";
        EXPECT_GT(answered, 0.5);
    }
    // A connection that sends nothing, and one kept alive after its answer.
    for (bool after_answer : {false, true}) {
        const base::Fd socket = connect_to(port);
        if (after_answer) send_all(socket, "GET /media/" + key_of(link) + " HTTP/1.1\r\n\r\n");
        // Taken after the request went out, so in the second round the time covers the answer and
        // the idle wait behind it.
        const auto started = std::chrono::steady_clock::now();
        const Drained got = drain(socket, std::chrono::seconds(30));
        EXPECT_TRUE(got.closed) << after_answer;
        EXPECT_EQ(got.bytes.ends_with("picture"), after_answer);
        EXPECT_GT(seconds_since(started), 0.3) << after_answer;
    }
    // A client that asks for a large answer and stops reading it: the server
    // lets the connection go (its end leaves the established state) while
    // the client still reads nothing.
    {
        // Here the client's buffers fill up and the server's writes stop making progress, which is
        // what the limit on stalled writes is for.
        base::Fd socket = connect_to(port);
        const int small_buffer = 4096;
        ::setsockopt(socket.get(), SOL_SOCKET, SO_RCVBUF, &small_buffer, sizeof small_buffer);
        send_all(socket, "GET /media/" + key_of(large) + " HTTP/1.1\r\n\r\n");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The state is read from the system's table and not from the socket, because a read would
        // make room and let the stalled answer move on.
        while (server_end_state(socket, port) == "01" && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(milliseconds(20));
        }
        EXPECT_NE(server_end_state(socket, port), "01") << "the stalled answer is still being held";
        // Reads what was already on its way when the server let go. It has to be less than the 16
        // MiB of the file, or the answer was delivered after all.
        const Drained got = drain(socket, std::chrono::seconds(30));
        EXPECT_TRUE(got.closed);
        EXPECT_LT(got.bytes.size(), std::size_t(16) << 20) << "the whole answer went out";
    }
}

TEST_F(MediaServerTest, ANewClientBeyondTheBoundDropsTheOneIdleLongest) {
    put(root_ / "a.png", "picture");
    MediaServerLimits limits = small_limits();
    // With ten seconds for idling and for requests, a connection that disappears in this short
    // test was dropped to make room, not for its age.
    limits.idle = std::chrono::seconds(10);
    limits.request = std::chrono::seconds(10);
    auto bridge = bounded_bridge(limits);
    const std::string link = link_on(*bridge, root_ / "a.png");
    const std::uint16_t port = port_of(link);
    std::vector<base::Fd> sockets;
    // Eight connections fill the bound exactly. The pauses give them distinct ages, so which one
    // has been idle longest is certain.
    for (int i = 0; i < 8; ++i) {
        sockets.push_back(connect_to(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A half-sent request is not idle: it outlives the idle ones.
    send_all(sockets[0], "GET /media/" + key_of(link) + " HTTP/1.1\r\n");
    // Lets the server read the half request of the first connection before others compete for its
    // place.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Three more clients push out numbers 1, 2 and 3, and the curl request then takes the place of
    // number 4. Number 0 is the oldest but stays, because its request has begun.
    for (int i = 0; i < 3; ++i) {
        sockets.push_back(connect_to(port));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(curl(link).body, "picture");
    std::vector<bool> open;
    for (const base::Fd& socket : sockets) {
        base::net_socket::limit_io(socket, std::chrono::milliseconds(100));
        char byte = 0;
        // A wait that runs into its limit means the connection is open and silent. An end or a
        // reset gives 0 or another error and counts as closed.
        open.push_back(::recv(socket.get(), &byte, 1, MSG_PEEK) < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    // The curl connection took a place as well: the four idle longest went.
    const std::vector<bool> expected = {true, false, false, false, false, true, true, true, true, true, true};
    EXPECT_EQ(open, expected);
    // The missing blank line completes the head sent earlier, and the answer proves that the
    // connection was still usable, not just open.
    send_all(sockets[0], "\r\n");
    EXPECT_TRUE(drain(sockets[0], std::chrono::seconds(30), [](const std::string& got) {
                    return got.ends_with("picture");
                }).bytes.ends_with("picture"));
}

TEST_F(MediaServerTest, KeptAliveConnectionsAnswerPipelinedRequestsInOrder) {
    put(root_ / "a.png", "picture");
    put(root_ / "b.gif", "animation");
    const std::string a = link_of(root_ / "a.png");
    const std::string b = link_of(root_ / "b.gif");
    const base::Fd socket = connect_to(port_of(a));
    // Five requests in one go. The five bytes "hello" must be consumed as the body of the POST, or
    // the next request would start with "helloHEAD". The fourth asks for the connection to be
    // closed, so the fifth gets no answer.
    send_all(socket, "GET /media/" + key_of(a) + " HTTP/1.1\r\n\r\n" +
                         "POST /media/" + key_of(b) + " HTTP/1.1\r\nContent-Length: 5\r\n\r\nhello" +
                         "HEAD /media/" + key_of(a) + " HTTP/1.1\r\n\r\n" +
                         "GET /media/nothing HTTP/1.1\r\nConnection: close\r\n\r\n" +
                         "GET /media/" + key_of(a) + " HTTP/1.1\r\n\r\n");
    const std::string got = read_until_closed(socket, std::chrono::seconds(30));
    std::vector<std::string> statuses;
    // "HTTP/1.1 " has nine characters, so the status begins at `at + 9`.
    for (std::size_t at = got.find("HTTP/1.1 "); at != std::string::npos; at = got.find("HTTP/1.1 ", at + 1)) {
        statuses.push_back(got.substr(at + 9, 3));
    }
    EXPECT_EQ(statuses, (std::vector<std::string>{"200", "200", "200", "404"})) << got;
    // "picture" belongs to the first answer and "animation" to the second, so their positions show
    // the order. A second "picture" would mean that the HEAD answer had a body or that the fifth
    // request was served.
    const std::size_t picture = got.find("picture");
    const std::size_t animation = got.find("animation");
    EXPECT_TRUE(picture != std::string::npos && animation != std::string::npos && picture < animation) << got;
    EXPECT_EQ(got.find("picture", picture + 1), std::string::npos) << "HEAD has no body";
    EXPECT_TRUE(got.ends_with("not found")) << got;
}

TEST(MediaShareKeys, AreRandom128BitHexTexts) {
    std::set<std::string> keys;
    // 32 hexadecimal digits carry 128 bits. Among 10,000 such keys a chance repeat is so unlikely
    // that one would point to a generator that is not random.
    for (int i = 0; i < 10000; ++i) {
        const std::string key = make_share_key();
        ASSERT_EQ(key.size(), 32u);
        ASSERT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) << key;
        keys.insert(key);
    }
    EXPECT_EQ(keys.size(), 10000u);
}

TEST(MediaContentType, GoesByTheExtensionOfTheName) {
    // Case is ignored, and only the last component counts, so the ".png" of a folder does not
    // matter. ".svg" is a name without an extension. Types outside the table, such as avif, and an
    // extension with an invalid byte fall back to the general binary type.
    const std::pair<std::string, std::string> cases[] = {
        {"/x/a.png", "image/png"},   {"/x/a.JPG", "image/jpeg"},  {"/x/a.jpeg", "image/jpeg"},
        {"/x/a.Gif", "image/gif"},   {"/x/a.webp", "image/webp"}, {"/x/a.bmp", "image/bmp"},
        {"/x/a.svg", "image/svg+xml"}, {"/x/.svg", "application/octet-stream"},
        {"/x/a.", "application/octet-stream"}, {"/x/a", "application/octet-stream"},
        {"/x/a.avif", "application/octet-stream"}, {"/x.png/a", "application/octet-stream"},
        {"/x/a.p\xffng", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(media_content_type(path), type) << path;
}

TEST(MediaKeyOfTarget, DropsEveryLeadingPrefixAndTheQuery) {
    // In the third case one prefix is removed and "media/k1" is left, which no longer starts with
    // a slash. "/k1" has no prefix and stays whole. Whatever follows a question mark is dropped,
    // even if it looks like a key.
    const std::pair<std::string, std::string> cases[] = {
        {"/media/k1", "k1"}, {"/media//media/k1", "k1"}, {"/media/media/k1", "media/k1"},
        {"/media/k1?x=1", "k1"}, {"/k1", "/k1"}, {"/media/", ""}, {"/media/?k1", ""},
    };
    for (const auto& [target, key] : cases) EXPECT_EQ(media_key_of_target(target), key) << target;
}

}  // namespace
}  // namespace qn::files
