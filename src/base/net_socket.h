#pragma once
// The few socket calls a connectivity probe needs: name resolution, a TCP
// connection with a deadline, time limits on a connected socket's reads and
// writes. Errors are base::Error with the system's own wording.
#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/fd.h"

namespace qn::base::net_socket {

// One resolved address: the socket address bytes and their text form.
struct Address {
    alignas(8) unsigned char bytes[128] = {};
    std::uint32_t length = 0;
    std::string text;  // "192.0.2.1", "2001:db8::1"
};

// Stream addresses of `host` on `port` in resolver order; blocks for as long as the resolver takes.
Result<std::vector<Address>> resolve(const std::string& host, unsigned port);

// Whether `text` is a numeric IPv4 or IPv6 address.
bool is_numeric_address(std::string_view text);

// Whether a numeric address is loopback, link-local, private, shared
// (100.64/10), "this network" (0/8), unspecified, unique local (fc00::/7), or
// such an IPv4 address mapped into IPv6. Names and other text: false.
bool address_is_internal(std::string_view address);

// A blocking TCP socket connected to `address` within `limit`.
Result<Fd> connect_within(const Address& address, std::chrono::milliseconds limit);

// A listening TCP socket and the port it holds.
struct Listener {
    Fd fd;
    std::uint16_t port = 0;
};

// Listens on the numeric address `host` ("127.0.0.1", "::1": no name is ever
// resolved) at `port` (0: a free one). The system's text when the address is
// not numeric or the port cannot be bound, e.g. "Address already in use (os
// error 98)".
Result<Listener> listen_numeric(const std::string& host, std::uint16_t port);

// Bounds every later read and write on the connected socket `fd` by `limit`.
void limit_io(const Fd& fd, std::chrono::milliseconds limit);

// The calls of a server that serves many clients from one thread.
Result<void> set_nonblocking(const Fd& fd);
// A waiting client of `listener` as a non-blocking socket; none when no one waits.
Fd accept_waiting(const Fd& listener);

// One socket to watch: for reading, or for writing when `write`.
struct Watch {
    int fd = -1;
    bool write = false;
    bool ready = false;  // set by wait_any: readable, writable, closed or failed
};
// Waits at most `limit` until a watched socket is ready. False when the wait
// itself failed; an interrupted wait returns true with nothing ready.
bool wait_any(std::span<Watch> watches, std::chrono::milliseconds limit);

// What one non-blocking read or write did.
struct Moved {
    std::size_t bytes = 0;
    bool would_block = false;  // nothing now; try again when ready
    bool ended = false;        // the peer closed, or the socket failed
};
Moved receive_some(const Fd& fd, std::span<char> into);
Moved send_some(const Fd& fd, std::span<const char> from);  // never raises SIGPIPE
// A blocking connected socket's calls, for one-request clients.
// Sends every byte, going on after partial and interrupted sends; the
// system's text when a send fails. Never raises SIGPIPE.
Result<void> send_all(const Fd& fd, std::string_view bytes);
// Turns send coalescing off; a failure is ignored.
void set_no_delay(const Fd& fd);
// Bounds each later blocking read by `limit` (writes stay unbounded); a failure is ignored.
void limit_reads(const Fd& fd, std::chrono::milliseconds limit);
// What one blocking read did.
struct Received {
    std::size_t bytes = 0;
    bool timed_out = false;  // the read's limit passed (or a signal came) before any byte
    bool ended = false;      // the peer ended the stream
    std::string error;       // any other failure, in the system's words
};
Received receive_within(const Fd& fd, std::span<char> into);
// Whether a failed connect was refused, or ran out of its time, by the system's error.
bool is_refused(const Error& error);
bool is_timed_out(const Error& error);

// Stops sending; what the peer still sends can be read.
void shut_write(const Fd& fd);
// Makes the close reset the connection, dropping what is not sent yet.
void drop_unsent_on_close(const Fd& fd);

}  // namespace qn::base::net_socket
