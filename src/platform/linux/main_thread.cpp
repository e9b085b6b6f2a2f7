#include "platform/main_thread.h"

#include <glib.h>

#include <cstdio>
#include <exception>
#include <memory>

// GLib hands the task over under locks the thread sanitizer cannot see; the
// hand-over is told to it, so that the task's captures are not taken for a race.
#ifdef __SANITIZE_THREAD__
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define QN_HANDED_OVER(address) __tsan_release(address)
#define QN_TAKEN_OVER(address) __tsan_acquire(address)
#else
#define QN_HANDED_OVER(address) ((void)(address))
#define QN_TAKEN_OVER(address) ((void)(address))
#endif

namespace qn::platform {

namespace {

gboolean run_posted(gpointer data) {
    QN_TAKEN_OVER(data);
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

// Always queued, also on the main thread: running inline would let a task run
// inside whatever the caller is doing, such as the destruction of another
// task's captures.
void run_on_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    QN_HANDED_OVER(boxed);
    GSource* source = g_idle_source_new();
    g_source_set_priority(source, G_PRIORITY_DEFAULT);
    g_source_set_callback(source, run_posted, boxed, nullptr);
    g_source_attach(source, nullptr);
    g_source_unref(source);
}

bool on_main_thread() { return g_main_context_is_owner(g_main_context_default()) != FALSE; }

}  // namespace qn::platform
