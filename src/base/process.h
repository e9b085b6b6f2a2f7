#pragma once
// Child processes: argument vectors only (never a shell string), output read
// by dedicated threads, every wait bounded, and no child outliving the program.
//
// What is guaranteed for a tied child (the default):
// - It is forked by one long-lived spawner thread, is the leader of its own
//   process group and carries PR_SET_PDEATHSIG(SIGKILL): when the program's
//   process ends in any way, kill -9 included, the kernel kills it.
// - Its descendants that stay in its group are killed with the group: when it
//   ends (the group is killed before the leader is reaped, while its pid still
//   names the group), on kill() and cancellation, and when the program's
//   process ends in any way, by a small guardian process started at the
//   first start (qn-guardian beside the executable, or a forked copy of the
//   program when that cannot be started), which holds the list of live
//   groups and kills them all once its socket to the program reads
//   end-of-file.
// - Kills go to the pidfd and the group of a child not yet reaped; a stored
//   pid is never signalled after the spawner reaped it.
// Not guaranteed: descendants that leave the group (setsid, setpgid: daemons),
// and the grandchildren when the program ends between its guardian being
// killed with SIGKILL and the start of the new one (told of every live group).
// The program must leave SIGCHLD at its default and must not wait for
// arbitrary children (waitpid(-1)): the spawner reaps its own children.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"

namespace qn::base {

namespace detail {
class ChildRecord;
}

enum class Priority { normal, below_normal, idle };  // nice 0 (inherited), 10, 19

enum class StdinMode { null, pipe, inherit };

// How one output stream of the child is taken.
struct OutputMode {
    // take: a pipe whose read end the caller takes (Child::take_stdout,
    // Child::take_stderr) and reads on a thread of its own.
    enum class Kind { discard, collect, lines, inherit, take };
    static constexpr std::size_t kDefaultCap = std::size_t{16} << 20;
    static constexpr std::size_t kDefaultMaxLine = std::size_t{1} << 20;

    Kind kind = Kind::collect;
    // collect: bytes kept; the rest is still read (the child never blocks) and dropped.
    std::size_t cap = kDefaultCap;
    // lines: called on the reader thread with each line, its "\n" and one "\r"
    // before it removed; a last line without "\n" is delivered at the end; a
    // line longer than max_line comes in pieces of max_line bytes.
    std::function<void(std::string_view)> on_line;
    std::size_t max_line = kDefaultMaxLine;

    static OutputMode discard() { return {Kind::discard, 0, {}, 0}; }
    static OutputMode collect(std::size_t cap = kDefaultCap) { return {Kind::collect, cap, {}, 0}; }
    static OutputMode lines(std::function<void(std::string_view)> on_line, std::size_t max_line = kDefaultMaxLine) {
        return {Kind::lines, 0, std::move(on_line), max_line};
    }
    static OutputMode inherit() { return {Kind::inherit, 0, {}, 0}; }
    static OutputMode take() { return {Kind::take, 0, {}, 0}; }
};

// The read end of a child's output pipe, owned by the caller.
class OutputPipe {
public:
    OutputPipe() = default;
    explicit OutputPipe(int fd) : fd_(fd) {}
    OutputPipe(const OutputPipe&) = delete;
    OutputPipe& operator=(const OutputPipe&) = delete;
    OutputPipe(OutputPipe&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    OutputPipe& operator=(OutputPipe&& other) noexcept;
    ~OutputPipe() { close(); }

    // Hands the descriptor over to the caller, who closes it.
    int release() { return std::exchange(fd_, -1); }
    // Fills `buffer` from the pipe, retrying interrupted reads and going on
    // after partial ones: the whole size, or less only at the end of the stream.
    Result<std::size_t> read_full(std::span<std::uint8_t> buffer);
    void close();
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

struct ProcessSpec {
    // A name without "/" is looked up in PATH (env_set's PATH first) before
    // forking; a relative path with "/" is taken from the working folder.
    std::string program;
    std::vector<std::string> args;  // after the program name
    std::optional<std::string> cwd;
    std::vector<std::pair<std::string, std::string>> env_set;
    std::vector<std::string> env_remove;
    bool env_clear = false;  // start from an empty environment instead of the program's
    StdinMode stdin_mode = StdinMode::null;
    OutputMode out = OutputMode::collect();
    OutputMode err = OutputMode::collect();
    Priority priority = Priority::normal;
    // false: the child and its group may outlive the program and are not
    // killed when the child ends (for handing a file to the desktop's opener).
    bool tied = true;
};

struct ExitStatus {
    std::optional<int> code;    // a normal end
    std::optional<int> signal;  // ended by this signal
    bool success() const { return code == 0; }
};

struct Captured {
    std::string bytes;
    bool truncated = false;
};

// A second hold on a started child for whoever must be able to end it
// (the shut-down's list of engines) while its owner watches it. It reaches
// the child through the same record as the Child: its pidfd and group, only
// until the child is reaped, so a later process with the same pid is never
// signalled. Copies are the same child.
class ChildHandle {
public:
    // SIGKILL to the child and its group; nothing once it has ended.
    Result<void> kill() const;
    // nullopt: still running after `timeout`.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout) const;
    // For logs only.
    int pid() const;
    bool operator==(const ChildHandle& other) const { return record_ == other.record_; }

private:
    friend class Child;
    explicit ChildHandle(std::shared_ptr<detail::ChildRecord> record) : record_(std::move(record)) {}
    std::shared_ptr<detail::ChildRecord> record_;
};

class Child {
public:
    // Starts the child; answers once it runs its program. A failed start is
    // the OS error text, e.g. "No such file or directory (os error 2)".
    // A stop requested on `stop` kills the child and its group.
    static Result<Child> spawn(const ProcessSpec& spec, std::stop_token stop = {});

    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    // A tied child still running is killed; the spawner reaps it.
    ~Child();

    // For logs and /proc only: never signal it yourself.
    int pid() const;
    ChildHandle handle() const;

    // Writes to the stdin pipe within `timeout`; an error when the child
    // closed its end, stdin is not a pipe, or the time ran out.
    Result<void> write_stdin(std::string_view bytes, std::chrono::milliseconds timeout);
    void close_stdin();
    // The standard output's (error's) read end when it was started with
    // OutputMode::take; none after the first call and for other modes.
    std::optional<OutputPipe> take_stdout();
    std::optional<OutputPipe> take_stderr();

    std::optional<ExitStatus> try_wait() const;
    // nullopt: still running after `timeout`.
    std::optional<ExitStatus> wait_for(std::chrono::milliseconds timeout) const;

    // SIGKILL to the child and its group; nothing when it has ended already.
    Result<void> kill();
    Result<void> signal(int signal_number);
    // The stop token fired and killed the child.
    bool cancelled() const;

    // Waits up to `grace` for both readers to reach the end of their streams,
    // then stops them and answers what was collected (empty for other modes).
    // Every line callback has returned when this returns.
    std::pair<Captured, Captured> finish_output(std::chrono::milliseconds grace);

    struct State;

private:
    explicit Child(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct Output {
    ExitStatus status;
    std::string out;
    std::string err;
    bool out_truncated = false;
    bool err_truncated = false;
    bool timed_out = false;  // killed because `timeout` passed
    bool cancelled = false;  // killed because `stop` was requested
};

// Starts the child, writes `input` to its stdin (a pipe then, closed after),
// waits up to `timeout`, kills it on timeout or stop, and collects its output.
// Fails only when it cannot start or does not end after the kill.
Result<Output> run(const ProcessSpec& spec, std::chrono::milliseconds timeout, std::stop_token stop = {},
                   std::string_view input = {});

// Kills every tied child still running, with its group (the shell's shut-down).
void kill_all_children();

// The absolute path of a program name (no "/") on the search path, as a
// start would resolve it: the first executable regular file; none otherwise.
std::optional<std::string> find_on_search_path(std::string_view name);

}  // namespace qn::base
