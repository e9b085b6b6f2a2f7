// Which permission requests of the web view are granted: sound alone, from
// the main page's own origin, while a recorder asks; device lists for the
// main page; nothing else.
#include <gtest/gtest.h>

#include "platform/microphone.h"

namespace qn::platform {
namespace {

// Scheme and host without a path: this is the form that origin_of gives, so a document's origin
// can be compared with it.
constexpr std::string_view main_page = "qn://localhost";

// Path, fragment and the case of the host make no difference, but another scheme, a port, a user
// part or a longer host name such as localhost.example is refused. A device list needs the right
// page but no recorder asking, while the microphone needs both.
TEST(PageRequests, OnlyTheMainPageGetsTheMicrophoneAndOnlyWhileAsked) {
    using K = PageRequestKind;
    struct Case {
        K kind;
        const char* document;
        bool asked;
        bool allowed;
    } cases[] = {
        {K::microphone, "qn://localhost/index.html", true, true},
        {K::microphone, "qn://LOCALHOST/index.html#voice", true, true},
        {K::microphone, "qn://localhost/index.html", false, false},
        {K::other_capture, "qn://localhost/index.html", true, false},
        {K::other, "qn://localhost/index.html", true, false},
        {K::microphone, "http://127.0.0.1:8093/frame.html", true, false},
        {K::microphone, "qn://other/index.html", true, false},
        {K::microphone, "qn://localhost.example/index.html", true, false},
        {K::microphone, "qn://localhost:8080/index.html", true, false},
        {K::microphone, "qn://user@localhost/index.html", true, false},
        {K::microphone, "https://localhost/index.html", true, false},
        {K::microphone, "about:blank", true, false},
        {K::microphone, "", true, false},
        {K::device_list, "qn://localhost/index.html", false, true},
        {K::device_list, "http://127.0.0.1:8093/", false, false},
    };
    for (const Case& c : cases) {
        // The request carries the asked flag as a plain value, so the rule is tested without
        // touching the counted microphone state.
        const PageRequest request{.kind = c.kind, .document = c.document, .asked = c.asked};
        EXPECT_EQ(page_request_allowed(request, main_page), c.allowed) << c.document << " kind " << static_cast<int>(c.kind)
                                                                         << " asked " << c.asked;
    }
}

TEST(PageRequests, NothingIsGrantedBeforeTheMainPageIsKnown) {
    EXPECT_FALSE(page_request_allowed({.kind = PageRequestKind::microphone, .document = "qn://localhost/", .asked = true}, ""));
    // Here document and main page are both empty, so a bare comparison would find them equal; an
    // empty main page has to be refused before that.
    EXPECT_FALSE(page_request_allowed({.kind = PageRequestKind::microphone, .document = "", .asked = true}, ""));
}

// The origin ends at the first slash or question mark after the host, the scheme comes out in
// lower case, and a port is kept. An address without a scheme or without a host part gives an
// empty origin.
TEST(PageRequests, OriginIsSchemeHostAndPort) {
    struct Case {
        const char* uri;
        const char* origin;
    } cases[] = {
        {"qn://localhost/index.html?x=1", "qn://localhost"},
        {"HTTP://127.0.0.1:8093", "http://127.0.0.1:8093"},
        {"qn://localhost?x", "qn://localhost"},
        {"about:blank", ""},
        {"://localhost/", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace qn::platform
