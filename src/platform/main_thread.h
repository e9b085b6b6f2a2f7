#pragma once
// The main thread is the window event loop's thread.
#include <functional>

namespace qn::platform {

// Posts `fn` to the main thread; it runs there in order of posting. Any thread.
void run_on_main(std::function<void()> fn);

// True on the main thread (the one that runs the event loop).
bool on_main_thread();

}  // namespace qn::platform
