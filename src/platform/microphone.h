#pragma once
// The web view asks before a page opens the microphone. The answer is yes
// only for sound alone (no camera, no screen), only for the program's own
// main page, and only while one of its recorders has said that it is about
// to open the microphone; every other request is refused. A recorder's
// word lapses after `microphone_ask_window`, so one that never takes it
// back leaves nothing open.
#include <chrono>

namespace qn::platform {

inline constexpr std::chrono::seconds microphone_ask_window{30};

// A recorder is about to open the microphone (true) or has opened it or
// given up (false). Any thread.
void set_microphone_asked(bool asked);

// Whether a request now would be answered yes, so far as the asking goes.
bool microphone_asked();

}  // namespace qn::platform
