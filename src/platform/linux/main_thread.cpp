#include "platform/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>

namespace qn::platform {

namespace {

gboolean run_posted(gpointer data) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    try {
        (*fn)();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "main-thread task failed: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "main-thread task failed\n");
    }
    return G_SOURCE_REMOVE;
}

}  // namespace

void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(nullptr, G_PRIORITY_DEFAULT, run_posted, boxed, nullptr);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace qn::platform
