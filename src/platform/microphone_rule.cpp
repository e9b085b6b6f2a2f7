// The decision behind the web view's permission requests, apart from WebKit
// so that it can be checked on its own.
#include <algorithm>
#include <cctype>

#include "platform/microphone.h"

namespace qn::platform {

std::string origin_of(std::string_view uri) {
    const auto sep = uri.find("://");
    if (sep == std::string_view::npos || sep == 0) return {};
    const auto rest = uri.substr(sep + 3);
    auto authority = rest.substr(0, rest.find_first_of("/?#"));
    // Credentials in the authority are not part of the origin, and an
    // origin that carried them could pose as another host.
    if (authority.empty() || authority.find('@') != std::string_view::npos) return {};
    std::string out(uri.substr(0, sep + 3));
    out += authority;
    std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool page_request_allowed(const PageRequest& request, std::string_view main_origin) {
    if (main_origin.empty() || origin_of(request.document) != main_origin) return false;
    switch (request.kind) {
        case PageRequestKind::microphone:
            return request.asked;
        case PageRequestKind::device_list:
            // The list of devices opens nothing; the settings show it.
            return true;
        case PageRequestKind::other_capture:
        case PageRequestKind::other:
            return false;
    }
    return false;
}

}  // namespace qn::platform
