#pragma once
// The body stream of every answer on the page's schemes. WebKit pulls a
// scheme body from the main thread in reads of 8 KiB and sends each piece to
// the web process as one message; a message of more than about 4 KiB goes
// through a shared-memory segment mapped and unmapped for that one message,
// which costs several times what the piece itself does. This stream hands
// out pieces that stay below that size straight from memory, and reads a
// file body in large chunks on the blocking pool, one chunk ahead.
#include <gio/gio.h>

#include <cstddef>
#include <functional>
#include <string>

#include "platform/host.h"

namespace qn::platform::gtk {

// The most bytes one read hands out.
inline constexpr std::size_t most_piece_bytes = 3840;

// Runs blocking work off the main thread.
using Offload = std::function<void(std::function<void()>)>;

// New streams (the reference is the caller's). Main thread only; only
// asynchronous reads are served.
GInputStream* memory_body_stream(std::string body);
GInputStream* file_body_stream(FileBody body, Offload offload);

}  // namespace qn::platform::gtk
