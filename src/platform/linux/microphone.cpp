// The web view's permission requests: the microphone by the rule of
// platform/microphone.h, device lists for the main page; nothing else.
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

std::string& main_page_prefix() {
    static std::string prefix;
    return prefix;
}

bool from_main_page(WebKitWebView* view) {
    const gchar* uri = webkit_web_view_get_uri(view);
    return uri != nullptr && !main_page_prefix().empty() && std::string(uri).starts_with(main_page_prefix());
}

gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer /*unused*/) {
    bool allow = false;
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        allow = webkit_user_media_permission_is_for_audio_device(media) != FALSE &&
                webkit_user_media_permission_is_for_video_device(media) == FALSE &&
                webkit_user_media_permission_is_for_display_device(media) == FALSE && from_main_page(view) &&
                microphone_asked();
    } else if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        // The list of devices opens nothing; the settings show it.
        allow = from_main_page(view);
    }
    if (allow) {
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
    main_page_prefix() = page_scheme + "://localhost/";
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
}

}  // namespace gtk

}  // namespace qn::platform
