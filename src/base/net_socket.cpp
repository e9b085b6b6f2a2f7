/*
 * Wraps the system's TCP calls for clients and for a server that polls many sockets, handing
 * failures back as values. A client turns a name into Address records with resolve and passes one
 * to connect_within, which waits for the connection up to a limit and returns a blocking socket. A
 * server gets its socket from listen_numeric, learns from wait_any which sockets are ready, and
 * moves bytes with receive_some and send_some. The functions share no state of their own; what
 * lasts between calls lives in the sockets and their options.
 */
#include "base/net_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <cerrno>
#include <algorithm>
#include <cstring>

namespace qn::base::net_socket {
namespace {

// Address holds raw bytes so that its header needs no system socket types; these two checks keep
// the bytes large and aligned enough to be read as a socket address.
static_assert(sizeof(Address::bytes) >= sizeof(sockaddr_storage));
static_assert(alignof(sockaddr_storage) <= 8);

const sockaddr* as_sockaddr(const Address& address) {
    return static_cast<const sockaddr*>(static_cast<const void*>(address.bytes));
}

// The text form of one resolver answer; false for a family it cannot print.
bool to_address(const addrinfo& info, Address& out) {
    const void* where = nullptr;
    if (info.ai_family == AF_INET) {
        where = &static_cast<const sockaddr_in*>(static_cast<const void*>(info.ai_addr))->sin_addr;
    } else if (info.ai_family == AF_INET6) {
        where = &static_cast<const sockaddr_in6*>(static_cast<const void*>(info.ai_addr))->sin6_addr;
    } else {
        return false;
    }
    char text[INET6_ADDRSTRLEN] = {};
    if (::inet_ntop(info.ai_family, where, text, sizeof text) == nullptr) return false;
    // Checked before the copy so that it cannot run past bytes. out is first written after this
    // last check, so a false answer leaves it as it was.
    if (info.ai_addrlen > sizeof out.bytes) return false;
    std::memcpy(out.bytes, info.ai_addr, info.ai_addrlen);
    out.length = static_cast<std::uint32_t>(info.ai_addrlen);
    out.text = text;
    return true;
}

// Waits for a non-blocking connect to finish; success or the reason it failed.
Result<void> finish_connect(const Fd& fd, std::chrono::milliseconds limit) {
    pollfd p{fd.get(), POLLOUT, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(limit.count()));
    // poll reports a passed limit as 0 without setting errno; ETIMEDOUT is supplied here so that
    // is_timed_out recognises it.
    if (ready == 0) return std::unexpected(os_error(ETIMEDOUT));
    if (ready < 0) return std::unexpected(last_os_error());
    // A writable socket means only that the attempt is over. Its outcome is in SO_ERROR, where 0
    // is success and a refusal shows as ECONNREFUSED.
    int err = 0;
    socklen_t len = sizeof err;
    ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &len);
    if (err != 0) return std::unexpected(os_error(err));
    return {};
}

}  // namespace

Result<std::vector<Address>> resolve(const std::string& host, unsigned port) {
    addrinfo hints{};
    // Without a socket type the resolver may list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    // With EAI_SYSTEM the reason is in errno; the other codes have their own texts.
    if (rc != 0) return fail(rc == EAI_SYSTEM ? last_os_error().message : std::string(::gai_strerror(rc)));
    std::vector<Address> out;
    for (const addrinfo* p = list; p != nullptr; p = p->ai_next) {
        Address address;
        // Answers of other families are dropped, so a successful result can still be an empty
        // list.
        if (to_address(*p, address)) out.push_back(std::move(address));
    }
    ::freeaddrinfo(list);
    return out;
}

Result<Fd> connect_within(const Address& address, std::chrono::milliseconds limit) {
    // Non-blocking from the start, so that connect returns at once and the wait is bounded by
    // limit instead of the system's own timeout. SOCK_CLOEXEC closes the socket in programs this
    // process later executes.
    Fd fd(::socket(as_sockaddr(address)->sa_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::unexpected(last_os_error());
    if (::connect(fd.get(), as_sockaddr(address), address.length) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect; a connection made at once
        // returns 0 and skips the wait.
        if (errno != EINPROGRESS) return std::unexpected(last_os_error());
        if (auto done = finish_connect(fd, limit); !done) return std::unexpected(done.error());
    }
    // Back to blocking: the caller bounds its reads and writes with limit_io.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

Result<Listener> listen_numeric(const std::string& host, std::uint16_t port) {
    sockaddr_storage storage{};
    socklen_t length = 0;
    auto* v4 = static_cast<sockaddr_in*>(static_cast<void*>(&storage));
    auto* v6 = static_cast<sockaddr_in6*>(static_cast<void*>(&storage));
    // Both pointers view the same storage, and the form that parses decides its family. inet_pton
    // fills in only the address, so family, port and length are set beside it, the port in network
    // byte order.
    if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
        v4->sin_port = htons(port);
        length = sizeof *v4;
    } else if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(port);
        length = sizeof *v6;
    } else {
        return std::unexpected(os_error(EINVAL));
    }
    const auto* address = static_cast<const sockaddr*>(static_cast<const void*>(&storage));
    Fd fd(::socket(storage.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return std::unexpected(last_os_error());
    const int on = 1;
    // A port left in TIME_WAIT by an earlier run can be taken again at once;
    // a port another program listens on still cannot.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Keeps an IPv6 listener from taking IPv4 clients too, whatever the system's default is.
    if (storage.ss_family == AF_INET6) ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    if (::bind(fd.get(), address, length) != 0 || ::listen(fd.get(), SOMAXCONN) != 0) {
        return std::unexpected(last_os_error());
    }
    // With port 0 the system picks the port during bind, so the real number has to be asked for
    // afterwards.
    sockaddr_storage bound{};
    socklen_t bound_length = sizeof bound;
    if (::getsockname(fd.get(), static_cast<sockaddr*>(static_cast<void*>(&bound)), &bound_length) != 0) {
        return std::unexpected(last_os_error());
    }
    const std::uint16_t got = bound.ss_family == AF_INET
                                  ? ntohs(static_cast<const sockaddr_in*>(static_cast<const void*>(&bound))->sin_port)
                                  : ntohs(static_cast<const sockaddr_in6*>(static_cast<const void*>(&bound))->sin6_port);
    return Listener{std::move(fd), got};
}

void limit_io(const Fd& fd, std::chrono::milliseconds limit) {
    timeval tv{};
    // Whole seconds and the remainder go into separate fields: 1500 ms becomes 1 s and 500000 µs.
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

Result<void> set_nonblocking(const Fd& fd) {
    // The current flags are read first so that setting O_NONBLOCK keeps the others.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags | O_NONBLOCK) != 0) return std::unexpected(last_os_error());
    return {};
}

Fd accept_waiting(const Fd& listener) {
    // The flags apply to the new client, not to the listener. The listener must have been made
    // non-blocking itself, or this call waits when no client is there.
    return Fd(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
}

bool wait_any(std::span<Watch> watches, std::chrono::milliseconds limit) {
    std::vector<pollfd> polls;
    polls.reserve(watches.size());
    for (const Watch& w : watches) polls.push_back({w.fd, static_cast<short>(w.write ? POLLOUT : POLLIN), 0});
    // poll takes a negative time as no limit at all, so a negative limit is raised to 0, which
    // only looks and returns.
    const int waited = ::poll(polls.data(), polls.size(), static_cast<int>(std::max<long long>(limit.count(), 0)));
    if (waited < 0) {
        // Clears answers left from an earlier round, so that a caller going on after an
        // interrupted wait does not act on them.
        for (Watch& w : watches) w.ready = false;
        return errno == EINTR;
    }
    // polls was filled in the order of watches, so the indexes match. Errors and hang-ups are
    // reported even when not asked for and count as ready; the next read or write then finds out
    // what happened.
    for (std::size_t i = 0; i < watches.size(); ++i) watches[i].ready = polls[i].revents != 0;
    return true;
}

namespace {
// Reads errno, so it must be called directly after recv or send. A result of 0 counts as ended,
// which means callers must not pass an empty span: moving zero bytes would look like a closed
// connection.
Moved moved_of(ssize_t n) {
    if (n > 0) return {static_cast<std::size_t>(n), false, false};
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return {0, true, false};
    return {0, false, true};
}
}  // namespace

Moved receive_some(const Fd& fd, std::span<char> into) {
    // MSG_DONTWAIT keeps this one call from blocking even if the socket itself is in blocking
    // mode.
    return moved_of(::recv(fd.get(), into.data(), into.size(), MSG_DONTWAIT));
}

Moved send_some(const Fd& fd, std::span<const char> from) {
    return moved_of(::send(fd.get(), from.data(), from.size(), MSG_NOSIGNAL | MSG_DONTWAIT));
}

Result<void> send_all(const Fd& fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd.get(), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // A send limit set by limit_io ends up here too, as EAGAIN. Bytes sent before the
            // failure are not reported, so the caller cannot resume from where it stopped.
            return std::unexpected(last_os_error());
        }
        sent += static_cast<std::size_t>(n);
    }
    return {};
}

void set_no_delay(const Fd& fd) {
    const int on = 1;
    ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void limit_reads(const Fd& fd, std::chrono::milliseconds limit) {
    timeval tv{};
    tv.tv_sec = static_cast<time_t>(limit.count() / 1000);
    tv.tv_usec = static_cast<suseconds_t>((limit.count() % 1000) * 1000);
    ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Received receive_within(const Fd& fd, std::span<char> into) {
    const ssize_t n = ::recv(fd.get(), into.data(), into.size(), 0);
    Received out;
    if (n > 0) {
        out.bytes = static_cast<std::size_t>(n);
    } else if (n == 0) {
        out.ended = true;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        // A passed read limit shows up as EAGAIN, not as ETIMEDOUT; an interrupted read is
        // reported the same way and the caller may simply read again.
        out.timed_out = true;
    } else if (errno == ESHUTDOWN) {
        out.ended = true;
    } else {
        out.error = last_os_error().message;
    }
    return out;
}

// Compares the whole message, so it holds only for an error passed on unchanged; text added in
// front of it would make the answer false.
bool is_refused(const Error& error) { return error.message == os_error(ECONNREFUSED).message; }
bool is_timed_out(const Error& error) { return error.message == os_error(ETIMEDOUT).message; }

void shut_write(const Fd& fd) { ::shutdown(fd.get(), SHUT_WR); }

void drop_unsent_on_close(const Fd& fd) {
    // Lingering switched on with zero seconds is what turns the close into a reset.
    const linger reset{1, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}


namespace {

bool v4_is_internal(std::uint32_t a) {
    // Compares only the leading bits of two addresses in host byte order. For the 12-bit range,
    // 0xAC140101 and 0xAC100000 both shift down by 20 to 0xAC1, so the address is inside. bits
    // must be from 1 to 32, as a shift by 32 is undefined.
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    return in(0x00000000, 8) || in(0x0A000000, 8) || in(0x7F000000, 8) || in(0xA9FE0000, 16) ||
           in(0xAC100000, 12) || in(0xC0A80000, 16) || in(0x64400000, 10);
}

}  // namespace

bool is_numeric_address(std::string_view text) {
    const std::string s(text);
    // Sized for IPv6, the larger form, as either parse writes here; the bytes themselves are not
    // used.
    unsigned char bytes[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, s.c_str(), bytes) == 1 || ::inet_pton(AF_INET6, s.c_str(), bytes) == 1;
}

bool address_is_internal(std::string_view address) {
    const std::string text(address);
    in_addr v4{};
    if (::inet_pton(AF_INET, text.c_str(), &v4) == 1) return v4_is_internal(ntohl(v4.s_addr));
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.c_str(), &v6) != 1) return false;
    const unsigned char* b = v6.s6_addr;
    // A mapped address reaches an IPv4 host, so it is judged by the IPv4 ranges. Its last four
    // bytes are in network order, so bytes 0A 00 00 01 become 0x0A000001.
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
        return v4_is_internal((std::uint32_t{b[12]} << 24) | (std::uint32_t{b[13]} << 16) |
                              (std::uint32_t{b[14]} << 8) | b[15]);
    }
    // The mask drops the lowest bit of the first byte, so both 0xfc and 0xfd match.
    return IN6_IS_ADDR_UNSPECIFIED(&v6) || IN6_IS_ADDR_LOOPBACK(&v6) || IN6_IS_ADDR_LINKLOCAL(&v6) ||
           (b[0] & 0xfe) == 0xfc;  // unique local fc00::/7
}

}  // namespace qn::base::net_socket
