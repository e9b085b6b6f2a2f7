/*
 * Runs real commands such as cat, sleep and sh through run or Child::spawn and compares exit
 * status, captured output and the view in /proc with what is expected. Small builders make the
 * ProcessSpec, Lines gathers output on another thread, and eventually polls for states that the
 * kernel reaches in its own time. The last part starts a helper program, reads the process groups
 * it reports on its first line, ends it in different ways and counts who still lives in those
 * groups. That part needs QN_PROCESS_HELPER at compile time; without it a single failing test
 * takes its place.
 */
#include "base/process.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace qn::base {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// argv must not be empty, since front() is read unchecked. The program is not repeated in args:
// {"printf", "a"} gives program printf and args {"a"}. An empty string as the program is a valid
// input and is used as a failure case below.
ProcessSpec command(std::vector<std::string> argv) {
    ProcessSpec spec;
    spec.program = argv.front();
    spec.args.assign(argv.begin() + 1, argv.end());
    return spec;
}

// The script travels as one argument, so expansion, redirection and background jobs are the work
// of sh and not of the code under test.
ProcessSpec shell(const std::string& script) { return command({"sh", "-c", script}); }

// The bound only catches a hang: a loaded machine may take seconds for what is quick.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds bound = 30s) {
    // The steady clock keeps the deadline in place when the wall time is changed during a test.
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    // One last look after the deadline: the thread may have slept past it while the condition came
    // true. It also means that a bound of zero still tests the condition once.
    return condition();
}

// The part of a stat line the tests compare. The state is the kernel's letter, where Z is a zombie
// and X a dead process.
struct ProcInfo {
    char state = '?';
    int ppid = 0;
    int pgrp = 0;
    long nice = 0;
};

// An empty result stands for an empty file as well as for one that cannot be opened, for instance
// because the process ended meanwhile. Callers treat both as having no information.
std::string read_small_file(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buffer[4096];
    // Files under /proc do not report their real size, so the loop reads until read returns 0. An
    // error ends it too and leaves the text gathered so far.
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return text;
}

// Fields of /proc/<pid>/stat after the command name, which may hold blanks.
std::optional<ProcInfo> proc_info(int pid) {
    std::string text = read_small_file("/proc/" + std::to_string(pid) + "/stat");
    // The last parenthesis counts because a command name may contain one itself: in "12 (a) b) S
    // 1" the first would cut the name short. The 2 steps over the parenthesis and the blank behind
    // it.
    auto close_paren = text.rfind(')');
    if (close_paren == std::string::npos || close_paren + 2 >= text.size()) {
        return std::nullopt;
    }
    std::vector<std::string> fields;  // fields[0] is field 3, the state
    std::size_t at = close_paren + 2;
    while (at < text.size()) {
        std::size_t blank = text.find(' ', at);
        if (blank == std::string::npos) {
            blank = text.size();
        }
        fields.push_back(text.substr(at, blank - at));
        at = blank + 1;
    }
    // The nice value is field 19 of the line, which is index 16 here (19 - 3), so at least 17
    // entries are needed before the fixed indexes below may be used.
    if (fields.size() < 17) {
        return std::nullopt;
    }
    ProcInfo info;
    info.state = fields[0].front();
    info.ppid = std::atoi(fields[1].c_str());
    info.pgrp = std::atoi(fields[2].c_str());
    info.nice = std::atol(fields[16].c_str());
    return info;
}

// A pid without a readable stat line counts as not running. So does a zombie, which keeps its
// /proc entry until its parent collects it; for a grandchild that moment is outside the control of
// the test.
bool running(int pid) {
    auto info = proc_info(pid);
    return info && info->state != 'Z' && info->state != 'X';
}

// Processes of a group that are not zombies (an init that does not reap
// leaves zombies behind; they are gone in every sense that matters here).
int live_members(int pgrp) {
    int count = 0;
    DIR* dir = opendir("/proc");
    while (dirent* entry = readdir(dir)) {
        int pid = std::atoi(entry->d_name);
        // atoi gives 0 for names such as "self" or "meminfo", which leaves only the numbered
        // process folders.
        if (pid <= 0) {
            continue;
        }
        // A process can end between the listing and this read; proc_info then returns nothing and
        // the entry is skipped. The count is a snapshot, which is why most tests poll it.
        auto info = proc_info(pid);
        if (info && info->pgrp == pgrp && info->state != 'Z' && info->state != 'X') {
            ++count;
        }
    }
    closedir(dir);
    return count;
}

// Lines from a child's stream, gathered on its reader thread.
struct Lines {
    // Guards lines: the callback appends on the reader thread while the test thread takes
    // snapshots.
    std::mutex mutex;
    std::vector<std::string> lines;
    // The callback captures this, so the object must stay at its address and alive for as long as
    // lines can still arrive. The view it receives is copied into a string before the callback
    // returns.
    OutputMode mode(std::size_t max_line = OutputMode::kDefaultMaxLine) {
        return OutputMode::lines(
            [this](std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            },
            max_line);
    }
    // Returns a copy, so the caller can look at it without holding the lock while more lines come
    // in.
    std::vector<std::string> snapshot() {
        std::lock_guard lock(mutex);
        return lines;
    }
    // Polls until one line has arrived, or returns nothing at the bound. Lines are only appended,
    // so the second snapshot still begins with the line that ended the wait.
    std::optional<std::string> first(std::chrono::milliseconds bound = 30s) {
        if (!eventually([&] { return !snapshot().empty(); }, bound)) {
            return std::nullopt;
        }
        return snapshot().front();
    }
};

// For the label "groups", the line "groups 12 34" gives {12, 34}. The label has to open the line
// and be followed by a blank; otherwise the result is empty, as it is when no number follows.
std::vector<int> numbers_after(const std::string& line, const std::string& label) {
    std::vector<int> numbers;
    if (line.rfind(label + " ", 0) != 0) {
        return numbers;
    }
    const char* at = line.c_str() + label.size();
    for (char* end = nullptr;; at = end) {
        // strtol skips the leading blanks itself and leaves end at its start when no digits
        // follow, which is what ends the loop at the end of the line or at other text.
        long n = std::strtol(at, &end, 10);
        if (end == at) {
            break;
        }
        numbers.push_back(static_cast<int>(n));
    }
    return numbers;
}

// ---- output and input

TEST(Process, StdinRoundTripsThroughCat) {
    std::string big(1 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        // 7 is odd, so every run of 256 positions goes through all 256 byte values. Zero bytes,
        // newlines and bytes above 127 must therefore survive the round trip too.
        big[i] = static_cast<char>(i * 7 + 3);
    }
    // Large enough to fill both pipes: input and output must flow at once.
    for (const std::string& input : {std::string("hello\nworld"), big}) {
        auto output = run(command({"cat"}), 10s, {}, input);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->status.code, 0);
        EXPECT_EQ(output->out.size(), input.size());
        // A plain boolean keeps a mismatch from printing a megabyte of binary data.
        EXPECT_TRUE(output->out == input);
        EXPECT_FALSE(output->timed_out);
    }
}

TEST(Process, PipeStdinWithoutInputReadsEndOfFile) {
    auto spec = command({"cat"});
    // cat ends by itself only at end of file, so exit code 0 shows that the write end was closed
    // although run was given no input.
    spec.stdin_mode = StdinMode::pipe;
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->status.code, 0);
    EXPECT_EQ(output->out, "");
}

TEST(Process, ExitCodesAndSignalsAreReported) {
    // Exactly one of code and signal is set in each case. In the scripts $$ is the pid of the
    // shell itself, so the signal hits the very process that is waited for.
    struct Case {
        std::string script;
        std::optional<int> code;
        std::optional<int> signal;
    };
    const std::vector<Case> cases = {
        {"exit 0", 0, std::nullopt},
        {"exit 3", 3, std::nullopt},
        {"exit 255", 255, std::nullopt},
        {"kill -TERM $$", std::nullopt, SIGTERM},
        {"kill -KILL $$", std::nullopt, SIGKILL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto output = run(shell(c.script), 5s);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->status.code, c.code);
        EXPECT_EQ(output->status.signal, c.signal);
        // An empty optional never equals 0, so for the two signal cases this expects success() to
        // be false.
        EXPECT_EQ(output->status.success(), c.code == 0);
    }
}

TEST(Process, StdoutAndStderrAreKeptApart) {
    auto output = run(shell("printf out; printf err >&2"), 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->out, "out");
    EXPECT_EQ(output->err, "err");
}


TEST(Process, BothTakenStreamsReachTheCallerApartOnce) {
    ProcessSpec spec = shell("printf out; printf err >&2");
    spec.out = OutputMode::take();
    spec.err = OutputMode::take();
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    auto out = child->take_stdout();
    auto err = child->take_stderr();
    ASSERT_TRUE(out && err);
    // Taking a stream hands it over: the second request must come back empty instead of giving a
    // second owner for the same pipe.
    EXPECT_FALSE(child->take_stdout().has_value());
    EXPECT_FALSE(child->take_stderr().has_value());
    // The buffer is larger than either text, so read_full has to stop at end of file and report 3
    // bytes instead of 64. A failed read becomes "?", which matches neither expected text.
    auto drain = [](OutputPipe& pipe) {
        std::vector<std::uint8_t> buffer(64);
        auto got = pipe.read_full(buffer);
        return got ? std::string(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(*got)) : "?";
    };
    EXPECT_EQ(drain(*out), "out");
    EXPECT_EQ(drain(*err), "err");
    EXPECT_TRUE(child->wait_for(30s));
}
TEST(Process, StartFailuresCarryTheSystemText) {
    // The pid in the name keeps test programs that run at the same time out of each other's
    // folder.
    const auto folder = std::filesystem::temp_directory_path() / ("qn-process-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const auto plain = folder / "not-executable";
    // Mode 0644 has no execute bit, so starting the file is refused with error 13 even though it
    // exists and has a valid first line.
    int fd = open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "#!/bin/sh\n", 10), 10);
    close(fd);

    struct Case {
        const char* name;
        ProcessSpec spec;
        std::string message;
    };
    auto in_missing_folder = command({"true"});
    in_missing_folder.cwd = (folder / "missing").string();
    const std::vector<Case> cases = {
        {"missing path", command({"/nonexistent/qn-tool"}), "No such file or directory (os error 2)"},
        {"name not in PATH", command({"qn-no-such-program"}), "No such file or directory (os error 2)"},
        {"empty program", command({""}), "No such file or directory (os error 2)"},
        {"not executable", command({plain.string()}), "Permission denied (os error 13)"},
        {"missing working folder", in_missing_folder, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto output = run(c.spec, 5s);
        // A program that cannot be started is an error of run itself, not an exit code such as the
        // 127 a shell would report.
        ASSERT_FALSE(output);
        EXPECT_EQ(output.error().message, c.message);
    }
    std::filesystem::remove_all(folder);
}

TEST(Process, ArgumentsReachTheChildUnsplit) {
    // printf repeats its format for each remaining argument, so every bracket pair shows one
    // argument as the child received it. The empty one appears as [], and a shell in between would
    // have expanded $HOME and the star.
    auto output = run(command({"printf", "[%s]", "a b", "", "$HOME", "'q'", "*"}), 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->out, "[a b][][$HOME]['q'][*]");
}

TEST(Process, NulBytesInArgumentsAreRefused) {
    // The explicit length 3 keeps the zero byte in the string. Program arguments end at the first
    // zero byte, so the child could only have seen "a"; the call has to fail instead of cutting
    // the text.
    auto output = run(command({"echo", std::string("a\0b", 3)}), 5s);
    ASSERT_FALSE(output);
}

TEST(Process, EnvironmentAdditionsAndRemovals) {
    setenv("QN_TEST_KEEP", "kept", 1);
    setenv("QN_TEST_DROP", "dropped", 1);
    setenv("QN_TEST_OVER", "old", 1);
    // ${QN_TEST_DROP-unset} yields "unset" only when the variable is absent, not when it is empty,
    // so it tells a removal from an assignment of nothing.
    auto spec = shell("printf '%s|%s|%s|%s' \"$QN_TEST_KEEP\" \"${QN_TEST_DROP-unset}\" \"$QN_TEST_OVER\" \"$QN_TEST_NEW\"");
    spec.env_remove = {"QN_TEST_DROP"};
    // The value x=y checks that only the first equals sign separates name and value.
    spec.env_set = {{"QN_TEST_OVER", "new"}, {"QN_TEST_NEW", "x=y"}};
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->out, "kept|unset|new|x=y");

    // The absolute path keeps this case independent of a PATH lookup while the environment is
    // emptied.
    auto clean = command({"/usr/bin/env"});
    clean.env_clear = true;
    clean.env_set = {{"ONLY", "1"}};
    output = run(clean, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->out, "ONLY=1\n");
}

TEST(Process, WorkingFolderIsApplied) {
    auto spec = command({"pwd"});
    spec.cwd = "/usr/share";
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->out, "/usr/share\n");
}

// Descriptors the program opened without close-on-exec stay out of the child.
TEST(Process, ChildGetsOnlyItsStandardStreams) {
    int leaked = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaked, 0);
    // dup2 leaves close-on-exec off on the copy, so 77 would survive an exec. Its high number, far
    // from the standard streams, also covers descriptors that lie behind a gap.
    ASSERT_EQ(dup2(leaked, 77), 77);
    auto output = run(command({"ls", "/proc/self/fd"}), 5s);
    close(77);
    close(leaked);
    ASSERT_TRUE(output) << output.error().message;
    // ls itself holds the folder it lists open as 3.
    EXPECT_EQ(output->out, "0\n1\n2\n3\n");
}

TEST(Process, LineCallbackSplitsAndKeepsThePartialLastLine) {
    struct Case {
        std::string printf_format;
        std::size_t max_line;
        std::vector<std::string> lines;
    };
    // The doubled backslashes reach printf as escapes, and printf turns them into real line ends.
    // Pieces of an overlong line count as lines: "abcdefgh" with a bound of 4 gives two, and the
    // newline after the second adds no empty third.
    const std::vector<Case> cases = {
        {"a\\nb\\r\\n\\nc", 64, {"a", "b", "", "c"}},
        {"one\\ntwo\\n", 64, {"one", "two"}},
        {"x\\r\\r\\ny", 64, {"x\r", "y"}},  // only one \r before \n goes
        {"abcdefgh\\n", 4, {"abcd", "efgh"}},
        {"abcdefghij\\n", 4, {"abcd", "efgh", "ij"}},
        {"abcd\\nefgh", 4, {"abcd", "efgh"}},  // exactly max_line is not cut
        {"", 64, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.printf_format);
        Lines out;
        auto spec = command({"printf", c.printf_format});
        spec.out = out.mode(c.max_line);
        auto output = run(spec, 5s);
        ASSERT_TRUE(output) << output.error().message;
        // The snapshot is taken without waiting, so run must have delivered every line, the
        // unfinished last one included, before it returns.
        EXPECT_EQ(out.snapshot(), c.lines);
        EXPECT_EQ(output->out, "");  // lines are not collected too
    }
}

TEST(Process, LinesSplitAcrossReadsStayWhole) {
    Lines out;
    // The pauses make the text arrive in parts: "hel", then "lo", a newline and "wor", then "ld".
    // The reader has to carry a half line over to the next read and hand out the last one at end
    // of file.
    auto spec = shell("printf 'hel'; sleep 0.1; printf 'lo\\nwor'; sleep 0.1; printf 'ld'");
    spec.out = out.mode();
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(out.snapshot(), (std::vector<std::string>{"hello", "world"}));
}

TEST(Process, ThrowingLineCallbackDoesNotStopTheReader) {
    // There is no lock here: the reader thread must be finished with the callback once run has
    // returned, and the comparison below relies on that.
    std::vector<std::string> seen;
    auto spec = command({"printf", "a\\nbad\\nc\\n"});
    spec.out = OutputMode::lines([&](std::string_view line) {
        // Stored before the throw, so "bad" is in the list as well; "c" behind it proves that
        // reading went on.
        seen.emplace_back(line);
        if (line == "bad") {
            throw std::runtime_error("callback failed");
        }
    });
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(seen, (std::vector<std::string>{"a", "bad", "c"}));
}

TEST(Process, OutputCapKeepsTheStartAndDrainsTheRest) {
    struct Case {
        std::size_t cap;
        std::size_t kept;
        bool truncated;
    };
    // The child writes 300000 bytes each time. A cap of exactly 300000 is reached but drops
    // nothing, so it is not truncated, while a cap of 0 keeps nothing and is.
    for (const auto& c : {Case{1000, 1000, true}, Case{300000, 300000, false}, Case{0, 0, true}}) {
        SCOPED_TRACE(c.cap);
        auto spec = command({"head", "-c", "300000", "/dev/zero"});
        spec.out = OutputMode::collect(c.cap);
        auto output = run(spec, 10s);
        ASSERT_TRUE(output) << output.error().message;
        EXPECT_EQ(output->status.code, 0);  // never blocked on a full pipe
        EXPECT_EQ(output->out.size(), c.kept);
        EXPECT_EQ(output->out_truncated, c.truncated);
    }
}

TEST(Process, DiscardedOutputIsNotKept) {
    auto spec = shell("echo out; echo err >&2");
    spec.out = OutputMode::discard();
    spec.err = OutputMode::discard();
    auto output = run(spec, 5s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->status.code, 0);
    EXPECT_EQ(output->out, "");
    EXPECT_EQ(output->err, "");
}

// ---- waiting, timeouts and cancellation

// A sleep that ended by itself would have exited 0: the kill is the timeout's.
TEST(Process, TimeoutKillsTheChild) {
    auto output = run(command({"sleep", "60"}), 200ms);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(output->timed_out);
    EXPECT_FALSE(output->cancelled);
    EXPECT_EQ(output->status.signal, SIGKILL);
}

// The shell's background sleep keeps the output pipe open and outlives
// every bound here: it ends only when the whole group goes.
TEST(Process, TimeoutKillsTheChildsGroup) {
    auto output = run(shell("sleep 600 & echo $!; wait"), 300ms);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(output->timed_out);
    EXPECT_EQ(output->status.signal, SIGKILL);
    // Output read before the kill is still returned after a timeout; here it is the pid of the
    // background sleep, printed by echo $!.
    int grandchild = std::atoi(output->out.c_str());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(eventually([&] { return !running(grandchild); }));
}

TEST(Process, StopTokenKillsTheChildAndItsGroup) {
    std::stop_source stop;
    Lines out;
    auto spec = shell("sleep 30 & echo $!; wait");
    spec.out = out.mode();
    auto child = Child::spawn(spec, stop.get_token());
    ASSERT_TRUE(child) << child.error().message;
    // Waiting for the pid line puts the stop after the start of the background sleep. Without it
    // the stop could come first and leave no grandchild to check.
    auto line = out.first();
    ASSERT_TRUE(line);
    int grandchild = std::atoi(line->c_str());
    ASSERT_TRUE(running(grandchild));
    // A wait that runs out returns nothing and must leave the child running, so that the stop
    // below still has something to end.
    EXPECT_FALSE(child->wait_for(50ms));
    stop.request_stop();
    auto status = child->wait_for(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
    EXPECT_TRUE(child->cancelled());
    EXPECT_TRUE(eventually([&] { return !running(grandchild); }));
}

// The run's own bound lies past the sleep: only the stop can have killed it.
TEST(Process, RunReportsCancellationAndNotTimeout) {
    std::stop_source stop;
    auto stopper = std::thread([&] {
        std::this_thread::sleep_for(100ms);
        stop.request_stop();
    });
    auto output = run(command({"sleep", "60"}), 600s, stop.get_token());
    // Joined before the assertions, because a failed ASSERT returns from the test and destroying a
    // joinable thread would terminate the program.
    stopper.join();
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(output->cancelled);
    EXPECT_FALSE(output->timed_out);
    EXPECT_EQ(output->status.signal, SIGKILL);
}

TEST(Process, StopAlreadyRequestedKillsAtOnce) {
    std::stop_source stop;
    // The request precedes the start, so no later event will arrive. The child is still expected
    // to be started and then killed, as the signal in its status shows.
    stop.request_stop();
    auto output = run(command({"sleep", "30"}), 20s, stop.get_token());
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_TRUE(output->cancelled);
    EXPECT_EQ(output->status.signal, SIGKILL);
}

// A tied child's descendants that stay in its group end with it.
TEST(Process, GroupEndsWithItsLeader) {
    // The shell does not wait, so it exits with 0 at once while its sleep still holds the output
    // pipe. If run waited for end of file without ending the group, it would reach the 10 second
    // bound and report a timeout.
    auto output = run(shell("sleep 600 & echo $!"), 10s);
    ASSERT_TRUE(output) << output.error().message;
    EXPECT_EQ(output->status.code, 0);
    EXPECT_FALSE(output->timed_out);
    int grandchild = std::atoi(output->out.c_str());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(eventually([&] { return !running(grandchild); }));
}

TEST(Process, WaitKillAndSignalOnALiveChild) {
    auto spec = command({"sleep", "30"});
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    EXPECT_FALSE(child->try_wait());
    EXPECT_FALSE(child->wait_for(100ms));
    auto info = proc_info(child->pid());
    ASSERT_TRUE(info);
    EXPECT_EQ(info->pgrp, child->pid());  // leader of its own group
    ASSERT_TRUE(child->signal(SIGTERM));
    auto status = child->wait_for(30s);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGTERM);
    EXPECT_TRUE(child->kill());  // ended already: nothing to do, no error
    // The status is kept: asking again after wait_for gives the same signal, and the kill in
    // between has not changed it.
    EXPECT_EQ(child->try_wait()->signal, SIGTERM);
}

TEST(Process, WritingToAChildThatClosedItsInputFailsWithoutSigpipe) {
    auto spec = command({"true"});
    spec.stdin_mode = StdinMode::pipe;
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    // With the child gone, the read end of the pipe is closed and the write meets the broken pipe
    // every time. The default action of SIGPIPE would end the test program here instead of
    // returning an error.
    ASSERT_TRUE(child->wait_for(30s));
    auto written = child->write_stdin("anything", 1s);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "Broken pipe (os error 32)");
}

TEST(Process, WritingToAChildThatDoesNotReadIsBounded) {
    auto spec = command({"sleep", "600"});
    spec.stdin_mode = StdinMode::pipe;
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    auto written = child->write_stdin(std::string(1 << 20, 'x'), 200ms);  // more than a pipe holds
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "timed out writing to the child's standard input");
    EXPECT_FALSE(child->try_wait()) << "the bound ended the write, not the child";
    // This child has the default input mode and so no pipe to write to; that has to be an error
    // and not a silent loss of the text.
    auto no_pipe = Child::spawn(command({"sleep", "30"}));
    ASSERT_TRUE(no_pipe);
    EXPECT_FALSE(no_pipe->write_stdin("x", 100ms));
}

TEST(Process, DroppingATiedChildKillsIt) {
    // The pid is kept outside the block because the Child object is destroyed at its end and can
    // no longer be asked.
    int pid = 0;
    {
        auto child = Child::spawn(command({"sleep", "30"}));
        ASSERT_TRUE(child) << child.error().message;
        pid = child->pid();
        ASSERT_TRUE(running(pid));
    }
    EXPECT_TRUE(eventually([&] { return !running(pid); }));
}

TEST(Process, PriorityIsApplied) {
    errno = 0;
    const long own = getpriority(PRIO_PROCESS, 0);
    struct Case {
        Priority priority;
        long nice;
    };
    // below_normal never asks for less than the program's own nice value, since an unprivileged
    // process may not lower it: started at 0 the child is expected at 10, started at 15 it stays
    // at 15.
    for (const auto& c : {Case{Priority::normal, own}, Case{Priority::below_normal, std::max(own, 10L)},
                          Case{Priority::idle, 19}}) {
        SCOPED_TRACE(static_cast<int>(c.priority));
        auto spec = command({"sleep", "30"});
        spec.priority = c.priority;
        auto child = Child::spawn(spec);
        ASSERT_TRUE(child) << child.error().message;
        // Read once without polling, so the nice value must already be in place when spawn
        // returns.
        auto info = proc_info(child->pid());
        ASSERT_TRUE(info);
        EXPECT_EQ(info->nice, c.nice);
    }
}

// Children are forked by the long-lived spawner: the parent-death signal must
// not fire when the thread that asked for the child ends.
TEST(Process, ChildOutlivesTheThreadThatStartedIt) {
    // The child is moved out to this variable because dropping it inside the thread would kill it
    // and hide what is tested.
    std::optional<Child> child;
    std::thread([&] {
        auto started = Child::spawn(command({"sleep", "30"}));
        if (started) {
            child.emplace(std::move(*started));
        }
    }).join();
    ASSERT_TRUE(child);
    // Gives a parent-death signal the time to arrive; a check right after the join could pass
    // before it had any effect.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(child->try_wait());
    EXPECT_TRUE(running(child->pid()));
}

TEST(Process, ConcurrentStartsFromManyThreads) {
    constexpr int kThreads = 8;
    constexpr int kRuns = 6;
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<std::string> failures;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRuns; ++r) {
                // Each of the 48 runs echoes its own text, such as "3:5", so output that ends up
                // with the wrong child is noticed.
                std::string expected = std::to_string(t) + ":" + std::to_string(r);
                auto output = run(command({"echo", expected}), 10s);
                if (!output || output->out != expected + "\n") {
                    std::lock_guard lock(mutex);
                    failures.push_back(output ? output->out : output.error().message);
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // The message is only evaluated when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(failures.empty()) << failures.front();
}

TEST(Process, KillAllChildrenEndsEveryTiedChild) {
    auto first = Child::spawn(command({"sleep", "30"}));
    auto second = Child::spawn(shell("sleep 30"));
    ASSERT_TRUE(first && second);
    kill_all_children();
    EXPECT_TRUE(first->wait_for(30s));
    EXPECT_TRUE(second->wait_for(30s));
}

// ---- containment when the program itself ends

#ifdef QN_PROCESS_HELPER

struct Helper {
    std::optional<Child> child;
    Lines out;
    Lines err;
    // Process group ids from the helper's first line. With two of them, the first group has one
    // process and the second a shell with its background sleep; the "detached" run reports just
    // one.
    std::vector<int> groups;
};

// Passes end to the helper as its only argument and the guardian's path through the environment,
// then waits for the line with the groups. It returns void because the ASSERT macros leave a
// function without a value. The input stays a pipe, so a test can write the line that makes the
// helper end.
void start_helper(Helper& helper, const std::string& end, const std::string& guardian = QN_GUARDIAN_FILE) {
    ProcessSpec spec = command({QN_PROCESS_HELPER, end});
    spec.stdin_mode = StdinMode::pipe;
    spec.out = helper.out.mode();
    spec.err = helper.err.mode();
    spec.env_set = {{"QN_GUARDIAN_PROGRAM", guardian}};
    auto child = Child::spawn(spec);
    ASSERT_TRUE(child) << child.error().message;
    helper.child.emplace(std::move(*child));
    auto line = helper.out.first();
    ASSERT_TRUE(line) << "the helper did not report its children";
    helper.groups = numbers_after(*line, "groups");
    ASSERT_FALSE(helper.groups.empty()) << *line;
}

TEST(ProcessContainment, NoChildOutlivesTheProgram) {
    for (const std::string end : {"kill", "exit", "abort"}) {
        SCOPED_TRACE(end);
        Helper helper;
        start_helper(helper, end);
        ASSERT_EQ(helper.groups.size(), 2U);
        // The shell's group holds the shell and its background sleep.
        ASSERT_TRUE(eventually([&] { return live_members(helper.groups[1]) == 2; }));
        ASSERT_EQ(live_members(helper.groups[0]), 1);
        // The kill comes from outside and gives the helper no chance to clean up. In the other two
        // cases the test only writes a line and the helper ends on its own.
        if (end == "kill") {
            ASSERT_TRUE(helper.child->kill());
        } else {
            ASSERT_TRUE(helper.child->write_stdin("end\n", 1s));
        }
        ASSERT_TRUE(helper.child->wait_for(30s));
        for (int group : helper.groups) {
            EXPECT_TRUE(eventually([&] { return live_members(group) == 0; })) << "group " << group;
        }
    }
}

// The live child of `parent` outside `groups`: its guardian (0 when none).
int guardian_of(int parent, const std::vector<int>& groups) {
    int found = 0;
    DIR* dir = opendir("/proc");
    while (dirent* entry = readdir(dir)) {
        int pid = std::atoi(entry->d_name);
        auto info = pid > 0 ? proc_info(pid) : std::nullopt;
        // The guardian leads a group of its own, and so do the tied children; only the reported
        // groups tell them apart. The state check passes over a killed guardian that has not been
        // collected yet.
        if (info && info->ppid == parent && info->pgrp == pid && info->state != 'Z' && info->state != 'X' &&
            std::find(groups.begin(), groups.end(), pid) == groups.end()) {
            found = pid;
        }
    }
    closedir(dir);
    return found;
}

// Resolves the /proc link to the program file. The result is empty when the process is gone or the
// link cannot be followed, and so never equals an expected path.
std::string exe_of(int pid) {
    std::error_code error;
    auto path = std::filesystem::canonical("/proc/" + std::to_string(pid) + "/exe", error);
    return error ? std::string() : path.string();
}

[[maybe_unused]] long rss_kib(int pid) {  // not read under the sanitizers
    std::string status = read_small_file("/proc/" + std::to_string(pid) + "/status");
    // "VmRSS:" has 6 characters, so the number starts behind at + 6; atol skips the blanks and
    // stops before the unit. The result is -1 when the line is missing.
    auto at = status.find("VmRSS:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 6);
}

long count_lines_with(Lines& lines, const std::string& part) {
    auto all = lines.snapshot();
    return std::count_if(all.begin(), all.end(), [&](const std::string& line) { return line.find(part) != std::string::npos; });
}

// The guardian is its own small program; without it a forked copy of the
// program guards, said once however often it is replaced. Either one, also
// after it was killed and replaced, kills the groups once the program is
// killed.
TEST(ProcessContainment, GuardianIsItsOwnProgramOrAForkedCopy) {
    // told is how many "cannot start" lines the helper's error stream should hold, and exe the
    // file the guardian should be running.
    struct Case {
        std::string program;
        std::string exe;
        long told;
    };
    // A forked copy runs the same file as its parent, so the missing guardian path goes with the
    // helper's own executable. Both are made canonical because exe_of returns resolved paths.
    const std::vector<Case> cases = {
        {QN_GUARDIAN_FILE, std::filesystem::canonical(QN_GUARDIAN_FILE).string(), 0},
        {"/nonexistent/qn-guardian", std::filesystem::canonical(QN_PROCESS_HELPER).string(), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        Helper helper;
        start_helper(helper, "kill", c.program);
        const int parent = helper.child->pid();
        int first = 0;
        // The guardian may appear a little after the line with the groups, so each poll looks
        // again and stores what it found.
        ASSERT_TRUE(eventually([&] { return (first = guardian_of(parent, helper.groups)) > 0; }));
        EXPECT_EQ(exe_of(first), c.exe);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        if (c.told == 0) {
            EXPECT_LT(rss_kib(first), 2048) << "a guardian of its own holds a few pages";
        }
#endif
        ASSERT_EQ(kill(first, SIGKILL), 0);
        int second = 0;
        // By its program: a child that has not yet executed it still runs the helper's.
        ASSERT_TRUE(eventually([&] {
            second = guardian_of(parent, helper.groups);
            return second > 0 && second != first && exe_of(second) == c.exe;
        })) << "the guardian was not replaced";
        // The groups must have survived the change of guardian; otherwise finding them empty
        // further down would say nothing about the second one.
        ASSERT_TRUE(eventually([&] { return live_members(helper.groups[1]) == 2; }));
        ASSERT_TRUE(helper.child->kill());
        ASSERT_TRUE(helper.child->wait_for(30s));
        for (int group : helper.groups) {
            EXPECT_TRUE(eventually([&] { return live_members(group) == 0; })) << "group " << group;
        }
        EXPECT_TRUE(eventually([&] { return !running(second); }));
        // The lines pass through a pipe and a reader thread, so they may arrive after the helper
        // has ended. Two guardians were started by now, yet the fallback case still expects a
        // single line.
        EXPECT_TRUE(eventually([&] { return count_lines_with(helper.err, "process guardian: cannot start") == c.told; }))
            << count_lines_with(helper.err, "process guardian: cannot start");
    }
}

TEST(ProcessContainment, UntiedChildOutlivesTheProgram) {
    Helper helper;
    start_helper(helper, "detached");
    ASSERT_EQ(helper.groups.size(), 1U);
    const int group = helper.groups[0];
    ASSERT_TRUE(eventually([&] { return live_members(group) == 1; }));
    ASSERT_TRUE(helper.child->kill());
    ASSERT_TRUE(helper.child->wait_for(30s));
    // That nothing happens cannot be polled for, so the test allows a fixed time in which a wrong
    // kill would show.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(live_members(group), 1);
    // A negative pid addresses the whole process group.
    kill(-group, SIGKILL);  // not ours to keep: clean up
}

#else

// The containment tests above are not compiled without the helper, and a failure in their place
// keeps the run from passing without them.
TEST(ProcessContainment, HelperIsBuilt) {
    FAIL() << "qn_process_helper is not built: tests/CMakeLists.txt needs add_subdirectory(base/helpers)";
}

#endif

}  // namespace
}  // namespace qn::base
