#pragma once
// The web view asks before a page opens the microphone. The answer is yes
// only for sound alone (no camera, no screen), only for the program's own
// main page, and only while one of its recorders has said that it is about
// to open the microphone; every other request is refused. A recorder's
// word lapses after `microphone_ask_window`, so one that never takes it
// back leaves nothing open.
#include <chrono>
#include <string>
#include <string_view>

namespace qn::platform {

inline constexpr std::chrono::seconds microphone_ask_window{30};

// A recorder is about to open the microphone (true) or has opened it or
// given up (false). Any thread.
void set_microphone_asked(bool asked);

// Whether a request now would be answered yes, so far as the asking goes.
bool microphone_asked();

enum class PageRequestKind {
    microphone,     // sound alone
    other_capture,  // a camera or the screen, with or without sound
    device_list,
    other,
};

struct PageRequest {
    PageRequestKind kind = PageRequestKind::other;
    std::string_view document;  // address of the document that asks
    bool asked = false;       // a recorder of the main page is about to open the microphone
};

// "scheme://host[:port]" of an absolute URI, scheme and host lower-cased;
// empty when the URI has no host part.
std::string origin_of(std::string_view uri);

// The rule above as one decision: `main_origin` is the main page's origin.
bool page_request_allowed(const PageRequest& request, std::string_view main_origin);

}  // namespace qn::platform
