// The desktop area of the command table: window shots, recordings to WAV,
// the system font list, the screen colour picker and the page's word that a
// recorder is about to open the microphone. Shots, the font scan and the
// picker block, so they answer from the blocking pool; the recordings do
// their small file work in the task.
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch/command_table_parts.h"
#include "desktop/fonts.h"
#include "desktop/pick.h"
#include "desktop/rec.h"
#include "desktop/shot.h"
#include "platform/desktop_display.h"
#include "platform/main_thread.h"
#include "platform/microphone.h"
#include "platform/screen_pointer.h"
#include "storage/storage.h"

namespace qn::app {

namespace {

using desktop::ShotImage;

struct MicAskArgs {
    bool on = false;
    static constexpr auto fields = std::tuple{arg("on", &MicAskArgs::on)};
};

bool on_x11() { return platform::desktop_display() == platform::DisplayKind::x11; }

base::Result<ShotImage> image_of(base::Result<desktop::ShotPng> png) {
    if (!png) return std::unexpected(std::move(png.error()));
    return desktop::shot_image(*png);
}

// A capture of the display, opened on the pool thread that uses it.
template <class Shot>
base::Result<ShotImage> with_capture(Shot shot) {
    auto capture = platform::open_window_capture();
    if (!capture) return base::fail(std::string(desktop::no_screen_context));
    return image_of(shot(**capture));
}

// Where windows cannot be read, the web view's own picture of itself.
void snapshot_shot(Completion<ShotImage> done) {
    platform::webview_snapshot([done](base::Result<platform::WindowPixels> pixels) {
        if (!pixels) {
            done(base::fail("окно: " + pixels.error().message));
            return;
        }
        on_blocking_pool<ShotImage>(
            done, [pixels = std::move(*pixels)] { return image_of(desktop::snapshot_png(pixels)); },
            desktop::shot_not_started);
    });
}

// The main window's id comes from the main thread, its picture from the pool.
void app_window_shot(Completion<ShotImage> done) {
    platform::run_on_main([done] {
        if (!on_x11()) return snapshot_shot(done);
        auto window = platform::main_window_id();
        if (!window) return done(base::fail(std::string(desktop::no_main_window)));
        if (!*window) return done(base::fail("окно: " + window->error().message));
        on_blocking_pool<ShotImage>(
            done,
            [id = **window] {
                return with_capture([id](platform::WindowCapture& c) { return desktop::capture_main_window(c, id); });
            },
            desktop::shot_not_started);
    });
}

// The display kind is the toolkit's, so it is read on the main thread.
void blender_window_shot(Completion<ShotImage> done) {
    platform::run_on_main([done] {
        if (!on_x11()) return done(base::fail(std::string(desktop::no_blender_window)));
        on_blocking_pool<ShotImage>(
            done,
            [] { return with_capture([](platform::WindowCapture& c) { return desktop::find_blender_window(c); }); },
            desktop::shot_not_started);
    });
}

std::optional<std::string> screen_pick() {
    auto pointer = platform::open_screen_pointer();
    if (!pointer) return std::nullopt;
    const desktop::ColorSink report = [](int x, int y, const std::string& hex) {
        emit_page_event(std::string(desktop::screen_color_event), desktop::screen_color_payload(x, y, hex));
    };
    return desktop::pick_screen_color(**pointer, report, desktop::PickClock::real());
}

void add_shot_commands(CommandTable& table) {
    table.add(task_command_later<NoArgs, ShotImage>(
        "app_window_shot", [](NoArgs, Completion<ShotImage> done) { app_window_shot(std::move(done)); }));
    table.add(task_command_later<NoArgs, ShotImage>(
        "blender_window_shot", [](NoArgs, Completion<ShotImage> done) { blender_window_shot(std::move(done)); }));
}

void add_rec_commands(CommandTable& table) {
    using desktop::RecState;
    table.add(task_command<desktop::RecStartArgs>(
        "rec_start", [](const desktop::RecStartArgs& args, const CommandContext& c) {
            return desktop::rec_start(state_of<RecState>(c), storage::read_storage_root(), args);
        }));
    table.add(task_command<desktop::RecChunkArgs>(
        "rec_chunk", [](const desktop::RecChunkArgs& args, const CommandContext& c) {
            return desktop::rec_chunk(state_of<RecState>(c), args);
        }));
    table.add(task_command<desktop::RecIdArgs>(
        "rec_finish", [](const desktop::RecIdArgs& args, const CommandContext& c) {
            return desktop::rec_finish(state_of<RecState>(c), args);
        }));
    table.add(task_command<desktop::RecIdArgs>(
        "rec_cancel", [](const desktop::RecIdArgs& args, const CommandContext& c) -> base::Result<void> {
            desktop::rec_cancel(state_of<RecState>(c), args);
            return {};
        }));
    table.add(task_command<NoArgs>("rec_sweep", [](const CommandContext& c) {
        return desktop::rec_sweep(state_of<RecState>(c), storage::read_storage_root());
    }));
}

}  // namespace

void add_desktop_commands(CommandTable& table) {
    add_shot_commands(table);
    add_rec_commands(table);
    table.add(task_command_later<NoArgs, std::vector<desktop::FontFamily>>(
        "list_system_fonts", [](NoArgs, Completion<std::vector<desktop::FontFamily>> done) {
            on_blocking_pool<std::vector<desktop::FontFamily>>(std::move(done), desktop::scan_system_fonts,
                                                               desktop::font_list_failed);
        }));
    table.add(task_command_later<NoArgs, std::optional<std::string>>(
        "screen_pick", [](NoArgs, Completion<std::optional<std::string>> done) {
            on_blocking_pool<std::optional<std::string>>(std::move(done), screen_pick);
        }));
    table.add(main_command<NoArgs>("screen_pick_available", on_x11));
    table.add(main_command<MicAskArgs>("mic_ask", [](const MicAskArgs& args) {
        platform::set_microphone_asked(args.on);
        return base::Result<void>();
    }));
}

}  // namespace qn::app
