/*
 * Starts a child process with its standard streams wired up, follows it through a shared
 * ChildRecord, and returns its output and exit status. Child::spawn lets spawn_child build the
 * plan and pipes, launch, wait on a report pipe for the exec, and then attach the readers and the
 * stop callback. Afterwards Child::State ties things together: signals go through the record,
 * input through a nonblocking pipe, and the cancel_readers eventfd tells the readers to stop. run
 * chains the steps under one deadline: spawn, write the input, wait, kill if late, gather the
 * output.
 */
#include "base/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

#include "base/fd.h"
#include "base/process_launch.h"
#include "base/process_output.h"
#include "base/process_spawner.h"

namespace qn::base {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Handed to detail::launch as its time limit; it is separate from the timeout given to run.
constexpr milliseconds kSpawnerBound{10'000};
constexpr milliseconds kExecBound{10'000};
// How long run waits for the exit status after its own kill before it reports failure.
constexpr milliseconds kKillBound{5'000};
// How long run lets the readers go on after the child has ended. A descendant that still holds the
// pipe open would otherwise delay the end of the stream without limit.
constexpr milliseconds kOutputGrace{2'000};

milliseconds left_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative timeout as "wait forever". A remainder under
    // one millisecond is cut to 0, which makes poll return at once.
    return std::max(left, milliseconds(0));
}

// The child's descriptors must not be 0, 1 or 2: they are dup'ed onto those.
Result<void> lift(Fd& fd) {
    if (!fd || fd.get() > 2) {
        return {};
    }
    // Asks for the lowest free descriptor from 3 up. Without this, placing one stream on 0, 1 or 2
    // could overwrite another that still waits there for its turn.
    int moved = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (moved < 0) {
        return std::unexpected(last_os_error());
    }
    fd.reset(moved);
    return {};
}

// Runs on the thread that requests the stop, or inside the constructor of the stop_callback when
// the stop was requested before. It holds its own reference to the record, but `fired` points into
// Child::State, which must outlive the callback.
struct KillOnStop {
    std::shared_ptr<detail::ChildRecord> record;
    std::atomic<bool>* fired;
    void operator()() const noexcept {
        // Set before the signal, so that whoever sees the child end from this kill also finds
        // cancelled() true.
        fired->store(true);
        (void)record->send(SIGKILL);
    }
};

// Writing to a pipe whose reader is gone raises SIGPIPE, which would end the
// program: block it on this thread and take a SIGPIPE this write raised.
ssize_t write_without_sigpipe(int fd, const char* data, std::size_t size) {
    sigset_t pipe_only;
    sigset_t previous;
    sigemptyset(&pipe_only);
    sigaddset(&pipe_only, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // A SIGPIPE already pending belongs to someone else and must stay pending, so it is noted
    // before the write and not consumed below.
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    pthread_sigmask(SIG_BLOCK, &pipe_only, &previous);
    ssize_t written = ::write(fd, data, size);
    // Saved because the signal calls below may change errno, which write_stdin reads after this
    // returns.
    int err = errno;
    if (written < 0 && err == EPIPE && !was_pending) {
        // A zero timeout makes sigtimedwait collect the pending signal without blocking. It must
        // happen before the old mask returns, or the signal would be delivered then.
        timespec zero{};
        sigtimedwait(&pipe_only, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = err;
    return written;
}

}  // namespace

// Members are destroyed in reverse order, so the readers go before the eventfd they were given,
// and the stop callback goes before the record and the `stopped` flag it uses.
struct Child::State {
    std::shared_ptr<detail::ChildRecord> record;
    std::mutex stdin_mutex;
    Fd stdin_pipe;
    Fd cancel_readers;  // eventfd: readable once the readers must stop
    Fd taken_out;       // the output's read end for OutputMode::take
    Fd taken_err;       // the error stream's, likewise
    std::unique_ptr<detail::OutputReader> out;
    std::unique_ptr<detail::OutputReader> err;
    std::atomic<bool> stopped{false};
    std::optional<std::stop_callback<KillOnStop>> on_stop;  // last: goes first

    // Wakes the readers first and joins them after; a join without the wake-up could wait as long
    // as somebody keeps the pipe open. Both finish_output and the destructor come here, so join
    // has to bear a second call. Readers that were never started are skipped.
    void stop_readers() {
        if (cancel_readers) {
            std::uint64_t one = 1;
            (void)!::write(cancel_readers.get(), &one, sizeof one);
        }
        if (out) {
            out->join();
        }
        if (err) {
            err->join();
        }
    }
};

namespace {

struct Streams {
    Fd stdin_parent;
    Fd out_parent;
    Fd err_parent;
};

Result<Fd> null_device(int flags) { return open_fd("/dev/null", flags); }

// Fills the child's end of `stream` in the request and answers the parent's end.
Result<Fd> output_stream(const OutputMode& mode, Fd& child_end) {
    switch (mode.kind) {
        case OutputMode::Kind::inherit:
            // An empty Fd means that the parent has no end to read, and reader_for then starts no
            // reader.
            return Fd();
        case OutputMode::Kind::discard: {
            auto null = null_device(O_WRONLY);
            if (!null) {
                return std::unexpected(null.error());
            }
            child_end = std::move(*null);
            return Fd();
        }
        case OutputMode::Kind::collect:
        case OutputMode::Kind::lines:
        case OutputMode::Kind::take:
            break;
    }
    auto pipe = make_pipe();
    if (!pipe) {
        return std::unexpected(pipe.error());
    }
    child_end = std::move(pipe->write);
    return std::move(pipe->read);
}

Result<Fd> input_stream(StdinMode mode, Fd& child_end) {
    if (mode == StdinMode::inherit) {
        return Fd();
    }
    if (mode == StdinMode::null) {
        auto null = null_device(O_RDONLY);
        if (!null) {
            return std::unexpected(null.error());
        }
        child_end = std::move(*null);
        return Fd();
    }
    // Only the parent's write end is made nonblocking. The two ends of a pipe carry separate
    // flags, so the child still reads its input in the ordinary blocking way.
    auto pipe = make_pipe();
    if (!pipe) {
        return std::unexpected(pipe.error());
    }
    ::fcntl(pipe->write.get(), F_SETFL, O_NONBLOCK);  // writes wait in poll, with a bound
    child_end = std::move(pipe->read);
    return std::move(pipe->write);
}

Result<Streams> prepare_streams(const ProcessSpec& spec, detail::LaunchRequest& request) {
    Streams streams;
    auto in = input_stream(spec.stdin_mode, request.child_stdio[0]);
    // Each step runs only if the one before succeeded and otherwise passes its error along, so the
    // single test of `err` covers all three streams.
    auto out = in ? output_stream(spec.out, request.child_stdio[1]) : Result<Fd>(std::unexpected(in.error()));
    auto err = out ? output_stream(spec.err, request.child_stdio[2]) : Result<Fd>(std::unexpected(out.error()));
    if (!err) {
        return std::unexpected(err.error());
    }
    streams.stdin_parent = std::move(*in);
    streams.out_parent = std::move(*out);
    streams.err_parent = std::move(*err);
    return streams;
}

Result<void> prepare_control(detail::LaunchRequest& request, Fd& report_read) {
    auto report = make_pipe();
    auto go = make_pipe();
    if (!report || !go) {
        return std::unexpected(!report ? report.error() : go.error());
    }
    report_read = std::move(report->read);
    request.report_write = std::move(report->write);
    request.go_read = std::move(go->read);
    request.go_write = std::move(go->write);
    // Lifting comes before the plan is filled, because it can change descriptor numbers: a pipe
    // end that got number 1 may become 7, and the plan must hold the 7.
    for (Fd* fd : {&request.child_stdio[0], &request.child_stdio[1], &request.child_stdio[2], &request.report_write,
                   &request.go_read}) {
        if (auto ok = lift(*fd); !ok) {
            return ok;
        }
    }
    auto& plan = request.plan;
    for (int stream = 0; stream < 3; ++stream) {
        plan.stdio[stream] = request.child_stdio[stream].get();
    }
    plan.report_fd = request.report_write.get();
    plan.go_fd = request.go_read.get();
    plan.seal();
    return {};
}

// End of file on the report pipe: exec succeeded. An errno: it failed.
Result<void> await_exec(int report_fd, detail::ChildRecord& record) {
    // One deadline for the whole wait, so interrupted polls do not extend it.
    const auto deadline = Clock::now() + kExecBound;
    for (;;) {
        pollfd fd{report_fd, POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left_until(deadline).count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            (void)record.send(SIGKILL);
            return fail(fmt::format("the child process did not start within {} s", kExecBound.count() / 1000));
        }
        int err = 0;
        ssize_t got = ::read(report_fd, &err, sizeof err);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The child reports a failed exec as one whole int, which becomes the error text of the
        // start.
        if (got == static_cast<ssize_t>(sizeof err)) {
            return std::unexpected(os_error(err));
        }
        return {};
    }
}

Result<std::unique_ptr<detail::OutputReader>> reader_for(Fd stream, const OutputMode& mode, int cancel_fd) {
    if (!stream) {
        return std::unique_ptr<detail::OutputReader>();
    }
    return detail::OutputReader::start(std::move(stream), mode, cancel_fd);
}

// Fills `state` step by step, so that after a failure Child::spawn can see how far the start got
// and end a child that already runs. The plan, the pipes and the eventfd come before the launch:
// if one of them fails, there is no process to clean up.
Result<void> spawn_child(const ProcessSpec& spec, std::stop_token stop, std::unique_ptr<Child::State>& state) {
    auto plan = detail::make_launch_plan(spec);
    if (!plan) {
        return std::unexpected(plan.error());
    }
    auto request = std::make_shared<detail::LaunchRequest>();
    request->plan = std::move(*plan);
    auto streams = prepare_streams(spec, *request);
    if (!streams) {
        return std::unexpected(streams.error());
    }
    Fd report_read;
    if (auto ok = prepare_control(*request, report_read); !ok) {
        return std::unexpected(ok.error());
    }
    state->cancel_readers.reset(::eventfd(0, EFD_CLOEXEC));
    if (!state->cancel_readers) {
        return std::unexpected(last_os_error());
    }
    auto record = detail::launch(request, kSpawnerBound);
    // The request owns the child's pipe ends and the write end of the report pipe. This reference
    // must go before await_exec, since end of file arrives only after every copy of the write end
    // is closed; the same holds for the output pipes.
    request.reset();
    if (!record) {
        return std::unexpected(record.error());
    }
    // Stored before the exec is awaited, because Child::spawn kills through state->record when a
    // later step fails.
    state->record = *record;
    if (auto started = await_exec(report_read.get(), **record); !started) {
        return std::unexpected(started.error());
    }
    state->stdin_pipe = std::move(streams->stdin_parent);
    // The read end moves to the caller's side here, which leaves out_parent empty, so reader_for
    // below starts no reader that would compete for the bytes.
    if (spec.out.kind == OutputMode::Kind::take) {
        state->taken_out = std::move(streams->out_parent);
    }
    if (spec.err.kind == OutputMode::Kind::take) {
        state->taken_err = std::move(streams->err_parent);
    }
    auto out = reader_for(std::move(streams->out_parent), spec.out, state->cancel_readers.get());
    auto err = out ? reader_for(std::move(streams->err_parent), spec.err, state->cancel_readers.get())
                   : decltype(out)(std::unexpected(out.error()));
    if (!err) {
        (void)state->record->send(SIGKILL);
        return std::unexpected(err.error());
    }
    state->out = std::move(*out);
    state->err = std::move(*err);
    if (stop.stop_possible()) {
        // Comes last because the callback may fire during emplace, when the stop was requested
        // while the child was starting; it needs the record by then.
        state->on_stop.emplace(stop, KillOnStop{state->record, &state->stopped});
    }
    return {};
}

}  // namespace

Result<Child> Child::spawn(const ProcessSpec& spec, std::stop_token stop) {
    // Owned here and passed by reference, so the catch block can still reach the record and the
    // readers after an exception.
    auto state = std::make_unique<State>();
    try {
        auto started = spawn_child(spec, std::move(stop), state);
        if (!started) {
            if (state->record) {
                (void)state->record->send(SIGKILL);  // started, then failed: do not leave it running
            }
            state->stop_readers();
            return std::unexpected(started.error());
        }
    } catch (const std::exception& e) {
        if (state->record) {
            (void)state->record->send(SIGKILL);
        }
        state->stop_readers();
        return fail(fmt::format("{}: {}", spec.program, e.what()));
    }
    return Child(std::move(state));
}

Child::Child(std::unique_ptr<State> state) : state_(std::move(state)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;

Child::~Child() {
    // A moved-from Child has no state and nothing to end.
    if (!state_) {
        return;
    }
    // Destroying the callback waits for one that is running on another thread, so none can fire
    // during the steps below.
    state_->on_stop.reset();
    // An untied child is left running; only the readers of its output are stopped.
    if (state_->record && state_->record->tied()) {
        (void)state_->record->send(SIGKILL);
    }
    state_->stop_readers();
}

// Like the other members, it uses state_ unchecked, so a moved-from Child may only be destroyed or
// assigned to.
int Child::pid() const { return state_->record->pid(); }

ChildHandle Child::handle() const { return ChildHandle(state_->record); }

Result<void> ChildHandle::kill() const { return record_->send(SIGKILL); }

std::optional<ExitStatus> ChildHandle::wait_for(std::chrono::milliseconds timeout) const {
    return record_->wait_for(timeout);
}

int ChildHandle::pid() const { return record_->pid(); }

Result<void> Child::write_stdin(std::string_view bytes, std::chrono::milliseconds timeout) {
    // Held for the whole write, including the waits in poll, so a close_stdin from another thread
    // blocks until this returns and cannot close the descriptor in mid-write.
    std::lock_guard lock(state_->stdin_mutex);
    if (!state_->stdin_pipe) {
        return fail("the child's standard input is not an open pipe");
    }
    const auto deadline = Clock::now() + timeout;
    while (!bytes.empty()) {
        ssize_t written = write_without_sigpipe(state_->stdin_pipe.get(), bytes.data(), bytes.size());
        if (written > 0) {
            // A nonblocking write may take only part of the bytes; the loop goes on with the rest.
            // Bytes already written stay in the pipe if a later round fails.
            bytes.remove_prefix(static_cast<std::size_t>(written));
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EINTR) {
            return std::unexpected(last_os_error());
        }
        // Reached when the pipe is full or the write was interrupted. If the child closes its end,
        // poll reports that as ready too, and the next write returns the EPIPE error.
        pollfd fd{state_->stdin_pipe.get(), POLLOUT, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(left_until(deadline).count()));
        if (ready == 0) {
            return fail("timed out writing to the child's standard input");
        }
    }
    return {};
}

void Child::close_stdin() {
    // Waits for a write in progress. Once the pipe is closed, the child reads end of file after
    // the bytes still buffered, and later calls of write_stdin fail.
    std::lock_guard lock(state_->stdin_mutex);
    state_->stdin_pipe.reset();
}

std::optional<OutputPipe> Child::take_stdout() {
    if (!state_->taken_out) {
        return std::nullopt;
    }
    // release gives up ownership, so the descriptor has one owner and a second call finds nothing
    // to take.
    return OutputPipe(state_->taken_out.release());
}

std::optional<OutputPipe> Child::take_stderr() {
    if (!state_->taken_err) {
        return std::nullopt;
    }
    return OutputPipe(state_->taken_err.release());
}

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
    if (this != &other) {
        // The descriptor held so far is closed before the new one is taken, or it would leak. The
        // self-check above keeps an assignment to itself from closing its own pipe.
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Result<std::size_t> OutputPipe::read_full(std::span<std::uint8_t> buffer) {
    std::size_t filled = 0;
    // A closed or released pipe yields 0, the same answer as a stream already at its end.
    while (fd_ >= 0 && filled < buffer.size()) {
        ssize_t got = ::read(fd_, buffer.data() + filled, buffer.size() - filled);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            // The error replaces the count, so the caller does not learn how many bytes were
            // already put into the buffer.
            return std::unexpected(last_os_error());
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    return filled;
}

void OutputPipe::close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

std::optional<ExitStatus> Child::try_wait() const { return state_->record->status(); }

std::optional<ExitStatus> Child::wait_for(std::chrono::milliseconds timeout) const {
    return state_->record->wait_for(timeout);
}

Result<void> Child::kill() { return state_->record->send(SIGKILL); }

Result<void> Child::signal(int signal_number) { return state_->record->send(signal_number); }

bool Child::cancelled() const { return state_->stopped.load(); }

std::pair<Captured, Captured> Child::finish_output(std::chrono::milliseconds grace) {
    // Both readers share one deadline, so with a grace of 2 s the two waits together take about 2
    // s, not 4.
    const auto deadline = Clock::now() + grace;
    for (auto* reader : {state_->out.get(), state_->err.get()}) {
        if (reader != nullptr) {
            reader->wait_ended(deadline);
        }
    }
    // The readers must be joined before take(), so that their threads no longer add to the bytes
    // being moved out.
    state_->stop_readers();
    std::pair<Captured, Captured> answer;
    if (state_->out) {
        answer.first = state_->out->take();
    }
    if (state_->err) {
        answer.second = state_->err->take();
    }
    return answer;
}

Result<Output> run(const ProcessSpec& spec, std::chrono::milliseconds timeout, std::stop_token stop,
                   std::string_view input) {
    // Taken before the start, so starting and writing use up the same budget: with 10 s, a start
    // of 1 s and a write of 2 s leave 7 s for the wait.
    const auto deadline = Clock::now() + timeout;
    ProcessSpec effective = spec;
    if (!input.empty()) {
        effective.stdin_mode = StdinMode::pipe;
    }
    auto child = Child::spawn(effective, stop);
    if (!child) {
        return std::unexpected(child.error());
    }
    // The reader threads already run at this point, so a child that prints while it reads its
    // input does not get stuck on a full output pipe. With an empty input the pipe is closed at
    // once and the child reads end of file.
    if (effective.stdin_mode == StdinMode::pipe) {
        // A child that does not read its input is no failure here; the wait below decides.
        (void)child->write_stdin(input, left_until(deadline));
        child->close_stdin();
    }
    Output output;
    auto status = child->wait_for(left_until(deadline));
    if (!status) {
        output.timed_out = true;
        (void)child->kill();
        // The kill is not instant, so the status is awaited once more under its own bound; the
        // deadline has already passed.
        status = child->wait_for(kKillBound);
        if (!status) {
            return fail(fmt::format("{} did not end after it was killed", spec.program));
        }
    }
    output.status = *status;
    output.cancelled = child->cancelled();
    // When the stop and the timeout both struck, the stop wins and just one of the two flags is
    // reported.
    if (output.cancelled) {
        output.timed_out = false;
    }
    // Runs after the exit status is known, since the last output may still be in the pipes when
    // the child ends.
    auto [out, err] = child->finish_output(kOutputGrace);
    output.out = std::move(out.bytes);
    output.out_truncated = out.truncated;
    output.err = std::move(err.bytes);
    output.err_truncated = err.truncated;
    return output;
}

void kill_all_children() { detail::kill_all_tied(); }

}  // namespace qn::base
