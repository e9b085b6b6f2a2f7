// The commands that exist only for the end-to-end tests of the channel.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "app/dispatch/command_table.h"
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/test_commands.h"
#include "app/lifecycle/lifecycle_test_commands.h"
#include "app/lifecycle/watchdog.h"
#include "app/machine/gpu_encoder_args_command.h"
#include "app/machine/gpu_frame_command.h"
#include "app/machine/gpu_test_command.h"
#include "base/runtime.h"
#include "core/gpu.h"
#include "media/encoder/ffmpeg_state.h"
#include "platform/heap.h"
#include "platform/host.h"
#include "platform/main_thread.h"
#include "storage/storage.h"

namespace qn::app {

namespace {

// Gives the end-to-end tests commands that probe the channel and the process: payloads of a chosen
// size, delayed answers, the thread a command runs on, main thread stalls and memory figures. Most
// handlers take a filled argument struct and return their answer at once; the wait answers later,
// from a timer, through its completion. add_automation_commands ties the handlers to their names
// and to the thread they need. The stall counters and the heap belong to the whole process, so a
// reset or a release by one test shows in the figures of the next.
struct PayloadArgs {
    std::uint32_t bytes = 0;
    static constexpr auto fields = std::tuple{arg("bytes", &PayloadArgs::bytes)};
};

// 64u << 20 is 67,108,864 bytes. The limit itself is still accepted, one byte more is refused.
constexpr std::uint32_t largest_test_payload = 64u << 20;

base::Result<std::string> test_payload(const PayloadArgs& args) {
    // Checked before the string is built, since a 32-bit count could otherwise ask for almost 4
    // GiB.
    if (args.bytes > largest_test_payload) return base::fail("payload too large");
    // The round brackets matter: they mean a count and a fill character, so 5 gives "xxxxx" and 0
    // an empty string. Braces would select the list of characters instead.
    return std::string(args.bytes, 'x');
}

struct TextArgs {
    std::string text;
    static constexpr auto fields = std::tuple{arg("text", &TextArgs::text)};
};

struct WaitArgs {
    std::uint32_t ms = 0;
    std::optional<std::string> tag;
    static constexpr auto fields = std::tuple{arg("ms", &WaitArgs::ms), arg("tag", &WaitArgs::tag)};
};

constexpr std::uint32_t longest_test_wait_ms = 60'000;

// Waits on a timer, holding no pool thread, then answers the tag.
void test_wait(WaitArgs args, Completion<base::json::Value> done) {
    if (args.ms > longest_test_wait_ms) return done(base::fail("wait too long"));
    // Taken before the timer is set, so waitedMs includes any delay in starting it. The steady
    // clock keeps a change of the system time out of the figure.
    auto started = std::chrono::steady_clock::now();
    // The timer fires after this function has returned, so the callback owns copies of the
    // completion, the tag and the start time. A missing tag is answered as an empty string.
    auto fire = [done, tag = args.tag.value_or(""), started] {
        // The cast drops the fraction: 250.9 ms is reported as 250.
        auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        base::json::Value answer = base::json::Value::object();
        answer["tag"] = tag;
        answer["waitedMs"] = waited.count();
        done(answer);
    };
    auto timer = base::Runtime::global().after(std::chrono::milliseconds(args.ms), std::move(fire));
    // After shutdown began the timer is empty; the dropped completion answers.
    (void)timer;
}

struct MainAnswer {
    bool main_thread = false;
    static constexpr auto fields = std::tuple{arg("mainThread", &MainAnswer::main_thread)};
};

// Reports the thread it is called on, so the answer says something about main_command only while
// the command is registered through it.
MainAnswer test_main() { return MainAnswer{platform::on_main_thread()}; }

// Ends the page's web process a moment after the answer, so that the call
// itself is answered to the page that made it.
base::Result<void> test_end_page() {
    // Refused up front, because a timer asked for during shutdown would not run and the caller
    // would be told of an end that never comes.
    if (base::Runtime::global().stopping()) return base::fail("the program is shutting down");
    (void)base::Runtime::global().after(std::chrono::milliseconds(100), [] {
        // The timer's callback only passes the work on; the web process is ended from the main
        // thread.
        platform::run_on_main([] { platform::end_web_process(); });
    });
    return {};
}

struct StallsArgs {
    std::optional<bool> reset;
    static constexpr auto fields = std::tuple{arg("reset", &StallsArgs::reset)};
};

// These keys are written with an underscore, unlike heapBytes and the others in MemoryAnswer.
// Callers read them by this exact spelling.
struct StallsAnswer {
    std::uint64_t longest_ms = 0;
    std::uint64_t hangs = 0;
    static constexpr auto fields =
        std::tuple{arg("longest_ms", &StallsAnswer::longest_ms), arg("hangs", &StallsAnswer::hangs)};
};

// The figures so far; with reset, counting starts anew after them.
StallsAnswer test_stalls(const StallsArgs& args) {
    // Copied before the reset, so a call with reset still answers the figures it is about to
    // clear. A missing reset counts as false.
    const MainStalls seen = main_stalls();
    if (args.reset.value_or(false)) reset_main_stalls();
    return StallsAnswer{seen.longest_ms, seen.hangs};
}

struct MemoryArgs {
    std::optional<bool> release;
    static constexpr auto fields = std::tuple{arg("release", &MemoryArgs::release)};
};

struct MemoryAnswer {
    std::uint64_t heap_bytes = 0;
    std::uint64_t free_bytes = 0;
    std::uint64_t arenas = 0;
    std::uint64_t devices = 0;
    static constexpr auto fields =
        std::tuple{arg("heapBytes", &MemoryAnswer::heap_bytes), arg("freeBytes", &MemoryAnswer::free_bytes),
                   arg("arenas", &MemoryAnswer::arenas), arg("devices", &MemoryAnswer::devices)};
};

// The allocator's heap and the render devices still open; with release,
// after the free pages went back to the system.
MemoryAnswer test_memory(const MemoryArgs& args) {
    if (args.release.value_or(false)) platform::release_free_heap();
    const platform::HeapFigures heap = platform::heap_figures();
    // The values are matched to the members by position. All four are 64-bit counts, so a swapped
    // pair would compile and answer wrong figures.
    return MemoryAnswer{heap.heap_bytes, heap.free_bytes, heap.arenas, render::open_device_count()};
}

}  // namespace

void add_automation_commands(CommandTable& table) {
    table.add(raw_command("qn_test_echo", CommandThread::task, test_echo));
    table.add(raw_command("qn_test_sink", CommandThread::task, test_sink));
    // The storage root is read anew on each call. Without one the request is rejected before the
    // write handler, which needs a real path.
    table.add(raw_command("qn_test_plain_write", CommandThread::task, [](const platform::CommandRequest& request) {
        auto root = storage::read_storage_root();
        if (!root) return reject_text(storage::kNoRootText);
        return test_plain_write(request, *root);
    }));
    // Answers the size in bytes, not in characters: a letter that takes two bytes in UTF-8 counts
    // as 2.
    table.add(task_command<TextArgs>("qn_test_take_text",
                                     [](const TextArgs& args) { return static_cast<std::uint64_t>(args.text.size()); }));
    table.add(task_command<PayloadArgs>("qn_test_payload", test_payload));
    table.add(task_command<ExportReadArgs>("qn_test_export_read", test_export_read));
    table.add(task_command<ExportArgsArgs>("qn_test_export_args", test_export_args));
    // The handler returns as soon as the timer is set; the command is answered when the completion
    // is called.
    table.add(task_command_later<WaitArgs, base::json::Value>("qn_test_wait", test_wait));
    table.add(main_command<NoArgs>("qn_test_main", test_main));
    table.add(task_command<NoArgs>("qn_test_end_page", [] { return test_end_page(); }));
    table.add(task_command<StallsArgs>("qn_test_stalls", test_stalls));
    table.add(task_command<MemoryArgs>("qn_test_memory", test_memory));
    table.add(main_command<TestTrayArgs>("qn_test_tray", test_tray_menu));
    table.add(main_command<NoArgs>("qn_test_stubborn_job", [](const CommandContext& c) {
        return test_stubborn_job(state_of<media::FfmpegState>(c));
    }));
    table.add(task_command_later<NoArgs, GpuAdapterAnswer>(
        "qn_test_gpu_adapter", [](NoArgs, Completion<GpuAdapterAnswer> done) { test_gpu_adapter(std::move(done)); }));
    table.add(test_gpu_frame_command());
    table.add(task_command<GpuEncoderArgsArgs>("qn_test_gpu_encoder_args", test_gpu_encoder_args));
    table.add(task_command<TestCrashArgs>("qn_test_crash", test_crash));
}

}  // namespace qn::app
