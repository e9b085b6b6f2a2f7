#pragma once
// The body stream of a file answer on the page's schemes. WebKit pulls a
// scheme body 8 KiB at a time from the main thread; a file stream would
// send every one of those reads to a thread of its own. This stream reads
// the file in large chunks on the blocking pool, one chunk ahead, and hands
// the pieces out on the main thread straight from memory.
#include <gio/gio.h>

#include <functional>

#include "platform/host.h"

namespace qn::platform::gtk {

// Runs blocking work off the main thread.
using Offload = std::function<void(std::function<void()>)>;

// A new stream of `body` (its reference is the caller's). Main thread only;
// only asynchronous reads are served.
GInputStream* file_body_stream(FileBody body, Offload offload);

}  // namespace qn::platform::gtk
