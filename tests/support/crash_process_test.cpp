// Real child processes that fail: each leaves exactly one crash record that
// reads back with a backtrace that names the failing frame, and a kill at
// any moment never leaves a torn record.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "base/process.h"
#include "common/temp_folder.h"
#include "support/crash.h"

#ifdef QN_CRASH_CHILD

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::string_view kBacktraceFile = "crash_backtrace.txt";

// Each test starts the child with the temporary folder and a mode as its arguments, waits for the
// agreed line of output, and then judges the child by its exit status and the files it left in
// that folder.
class CrashChild : public qn::testing::TempFolderTest {
protected:
    // Starts the child and waits until it has said `line`.
    std::optional<qn::base::Child> start(const std::string& mode, const std::string& line = "ready") {
        qn::base::ProcessSpec spec;
        spec.program = QN_CRASH_CHILD;
        spec.args = {dir_.string(), mode};
        // Shared with the output callback by copy, because the child keeps running after start
        // returns and a later line may still reach the callback.
        auto heard = std::make_shared<std::promise<void>>();
        auto once = std::make_shared<std::once_flag>();
        spec.out = qn::base::OutputMode::lines([heard, once, line](std::string_view got) {
            // A promise can be set only once and a second set_value throws, so a repeated line
            // must not get through.
            if (got == line) std::call_once(*once, [&] { heard->set_value(); });
        });
        spec.err = qn::base::OutputMode::discard();
        auto child = qn::base::Child::spawn(spec);
        EXPECT_TRUE(child.has_value());
        if (!child) return std::nullopt;
        // A timeout marks the test failed but still hands back the child, so callers go on to
        // their own checks.
        EXPECT_EQ(heard->get_future().wait_for(30s), std::future_status::ready) << mode;
        return std::move(*child);
    }
    // An empty result means the file could not be opened. An existing but empty file gives an
    // empty string instead.
    std::optional<std::string> read(std::string_view name = qn::support::kCrashFileName) const {
        std::ifstream in(dir_ / name, std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::size_t files() const { return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), {})); }
};

TEST_F(CrashChild, EachFailureLeavesOneReadableRecordAndItsBacktrace) {
    struct Case {
        std::string mode;
        int signal;
        std::string message;
        // A frame the backtrace must name: its function and its source file.
        std::string function;
        std::string file;
    } cases[] = {
        {"thread", SIGABRT, "[в работе] thread failed (qn-child-work)", "qn::app::(anonymous namespace)::on_terminate",
         "src/app/lifecycle/panic_hook.cpp:"},
        {"signal", SIGSEGV, "[в работе] fatal signal SIGSEGV", "qn::platform::fault_by_null_write",
         "src/platform/linux/fatal_signals.cpp:"},
        {"terminate", SIGABRT, "[в работе] panic без сообщения (qn_crash_child)", "main",
         "tests/support/helpers/crash_child.cpp:"},
    };
    // The cases share one folder, so both files of the previous case go first. Otherwise a child
    // that wrote nothing would pass on old files, and removing an absent file is no error.
    for (const auto& c : cases) {
        fs::remove(dir_ / qn::support::kCrashFileName);
        fs::remove(dir_ / kBacktraceFile);
        auto child = start(c.mode);
        ASSERT_TRUE(child.has_value());
        auto status = child->wait_for(30000ms);
        ASSERT_TRUE(status.has_value()) << c.mode;
        EXPECT_EQ(status->signal, c.signal) << c.mode;
        auto text = read(qn::support::kCrashFileName);
        ASSERT_TRUE(text.has_value()) << c.mode;
        auto record = qn::support::crash_record_parse(*text);
        ASSERT_TRUE(record.has_value()) << c.mode << ": " << *text;
        EXPECT_EQ(record->error_type, "panic") << c.mode;
        EXPECT_EQ(record->error_message, c.message) << c.mode;
        EXPECT_GT(record->at, 1'700'000'000) << c.mode;

        auto trace = read(kBacktraceFile);
        ASSERT_TRUE(trace.has_value()) << c.mode;
        // Only two signals are told apart here. A case with a third one needs its own name added.
        const std::string head = std::string("QN Veduzade: fatal signal ") + (c.signal == SIGSEGV ? "SIGSEGV" : "SIGABRT");
        EXPECT_TRUE(trace->starts_with(head)) << c.mode << ":\n" << *trace;
        // One frame's line: "#<n> 0x<pc> <function> at <file>:<line>".
        bool named = false;
        std::istringstream lines(*trace);
        for (std::string line; std::getline(lines, line);) {
            // Function and file must stand on the same line. The space before the function keeps
            // "main" from matching the tail of a longer name, and the file ends in a colon so that
            // any line number fits.
            if (line.find(" " + c.function + " at ") != std::string::npos && line.find(c.file) != std::string::npos) {
                named = true;
            }
        }
        EXPECT_TRUE(named) << c.mode << ": no frame of " << c.function << " in " << c.file << ":\n" << *trace;
        EXPECT_EQ(files(), 2u) << c.mode;  // the record, its backtrace and no temporary file
    }
}

TEST_F(CrashChild, ATaskPanicLeavesTheProcessRunning) {
    auto child = start("task", "recorded");
    ASSERT_TRUE(child.has_value());
    // An empty status after half a second means the child has not exited, although it has already
    // said "recorded".
    EXPECT_FALSE(child->wait_for(500ms).has_value());  // still running
    // A missing file reaches the parser as empty text, so the assertion below reports it.
    auto record = qn::support::crash_record_parse(read().value_or(""));
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->error_message.starts_with("[в работе] task failed (")) << record->error_message;
    // The child outlived the wait above, so the test has to end it itself.
    ASSERT_TRUE(child->kill().has_value());
    (void)child->wait_for(5000ms);
}

// Each of the 30 runs kills a writing child at a random moment, up to 20 ms after it reports
// ready. Whatever record is then found must parse as a whole.
TEST_F(CrashChild, KilledWriterNeverLeavesATornRecord) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int found = 0;
    for (int run = 0; run < 30; ++run) {
        auto child = start("loop");
        ASSERT_TRUE(child.has_value());
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(child->kill().has_value());
        // The record is read only after the child has ended, so nothing can still be writing it.
        auto status = child->wait_for(5000ms);
        ASSERT_TRUE(status.has_value());
        // Shows that the kill ended the child, not a failure of its own.
        ASSERT_EQ(status->signal, SIGKILL);
        // No record is a valid outcome, as the kill may land before the first one is in place. The
        // number found is reported, not checked.
        if (auto text = read()) {
            ++found;
            auto record = qn::support::crash_record_parse(*text);
            ASSERT_TRUE(record.has_value()) << "run " << run << " left: " << *text;
            EXPECT_EQ(record->error_type, "loop");
            // Removed so that the next run can only find a record of its own child.
            fs::remove(dir_ / qn::support::kCrashFileName);
        }
    }
    // Left-over temporary files are the sweep's; the record itself was whole.
    RecordProperty("records_found", found);
}

}  // namespace

#endif
