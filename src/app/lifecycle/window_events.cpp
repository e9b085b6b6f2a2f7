#include "app/lifecycle/window_events.h"

#include <mutex>
#include <utility>

#include "app/lifecycle/records.h"
#include "app/lifecycle/window_state.h"
#include "base/runtime.h"
#include "platform/window.h"

namespace qn::app {

namespace {

std::optional<std::filesystem::path> state_file;

// The last size is kept whichever way the program ends (a kill, a crash, the
// session's end), so it is saved whenever it settles, off the main thread.
// The main thread only leaves the newest state in `slot`; one writer at a time
// takes it. The save at close waits for a write under way, so that an older
// state never lands after it.
struct Saves {
    std::mutex slot_lock;
    std::optional<platform::WindowGeometry> slot;
    bool writer_running = false;
    bool closed = false;
    std::mutex file_lock;
};

Saves& saves() {
    static Saves s;
    return s;
}

void write_pending() {
    Saves& s = saves();
    for (;;) {
        std::lock_guard file(s.file_lock);
        std::optional<platform::WindowGeometry> next;
        {
            std::lock_guard slot(s.slot_lock);
            if (s.closed || !s.slot) {
                s.writer_running = false;
                return;
            }
            next = std::exchange(s.slot, std::nullopt);
        }
        (void)save_window_state(*state_file, "main", *next);
    }
}

void save_state_later() {
    if (!state_file) return;
    auto geometry = platform::window_geometry();
    if (!geometry) return;
    Saves& s = saves();
    {
        std::lock_guard slot(s.slot_lock);
        if (s.closed) return;
        s.slot = *geometry;
        if (s.writer_running) return;
        s.writer_running = true;
    }
    if (!base::Runtime::global().spawn_blocking(write_pending)) {
        std::lock_guard slot(s.slot_lock);
        s.writer_running = false;
    }
}

// A failure to save is not the user's problem at close time.
void save_state() {
    if (!state_file) return;
    Saves& s = saves();
    std::lock_guard file(s.file_lock);
    {
        std::lock_guard slot(s.slot_lock);
        s.slot.reset();
    }
    if (auto geometry = platform::window_geometry()) {
        (void)save_window_state(*state_file, "main", *geometry);
    }
}

void close_saves() {
    Saves& s = saves();
    std::lock_guard slot(s.slot_lock);
    s.closed = true;
}

}  // namespace

void set_window_state_path(std::optional<std::filesystem::path> file) { state_file = std::move(file); }

void window_event_hook(platform::WindowEvent event) {
    switch (event) {
        case platform::WindowEvent::focused: window_focused.store(true); break;
        case platform::WindowEvent::unfocused: window_focused.store(false); break;
        case platform::WindowEvent::geometry_changed: save_state_later(); break;
        case platform::WindowEvent::close_requested: save_state(); break;
        case platform::WindowEvent::destroyed:
            save_state();
            close_saves();
            break;
    }
}

}  // namespace qn::app
