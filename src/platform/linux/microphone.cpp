// The web view's permission requests, answered by the rule of
// platform/microphone.h.
#include "platform/microphone.h"

#include <webkit2/webkit2.h>

#include <mutex>
#include <string>

#include "platform/linux/microphone_requests.h"

namespace qn::platform {

namespace {

struct Asks {
    std::mutex mutex;
    int open = 0;
    std::chrono::steady_clock::time_point until{};
};

Asks& asks() {
    static Asks state;
    return state;
}

std::string& main_origin() {
    static std::string origin;
    return origin;
}

PageRequestKind kind_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        if (webkit_user_media_permission_is_for_video_device(media) != FALSE ||
            webkit_user_media_permission_is_for_display_device(media) != FALSE) {
            return PageRequestKind::other_capture;
        }
        return webkit_user_media_permission_is_for_audio_device(media) != FALSE ? PageRequestKind::microphone
                                                                               : PageRequestKind::other;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) return PageRequestKind::device_list;
    return PageRequestKind::other;
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer /*unused*/) {
    // WebKitGTK names no requesting frame, so the top document stands for
    // it; frames of another origin are kept out before this: the page's
    // frame-src admits only its own, and WebKit withholds capture from a
    // foreign frame the page has not delegated it to.
    const gchar* uri = webkit_web_view_get_uri(view);
    const PageRequest facts{.kind = kind_of(request), .document = uri != nullptr ? uri : "", .asked = microphone_asked()};
    if (page_request_allowed(facts, main_origin())) {
        webkit_permission_request_allow(request);
    } else {
        webkit_permission_request_deny(request);
    }
    return TRUE;
}

}  // namespace

void set_microphone_asked(bool asked) {
    Asks& state = asks();
    std::lock_guard lock(state.mutex);
    if (asked) {
        state.open += 1;
        state.until = std::chrono::steady_clock::now() + microphone_ask_window;
    } else if (state.open > 0) {
        state.open -= 1;
    }
}

bool microphone_asked() {
    Asks& state = asks();
    std::lock_guard lock(state.mutex);
    if (state.open > 0 && std::chrono::steady_clock::now() >= state.until) state.open = 0;
    return state.open > 0;
}

namespace gtk {

void install_microphone_rule(WebKitWebView* view, const std::string& page_scheme) {
    main_origin() = origin_of(page_scheme + "://localhost/");
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace gtk

}  // namespace qn::platform
