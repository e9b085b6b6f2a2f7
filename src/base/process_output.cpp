/*
 * Reads one output stream of a child on a thread of its own until end of file, an error or
 * cancel_fd turning readable. The bytes are either collected up to a cap or cut into lines, whose
 * callback runs on that same thread. Only the reader thread fills captured_, without a lock, so
 * take() joins before moving it out; mutex_ covers just ended_, which wait_ended sleeps on.
 */
#include "base/process_output.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "base/runtime.h"

namespace qn::base::detail {

// ---- lines

namespace {

void deliver(const std::function<void(std::string_view)>& on_line, std::string_view line) {
    if (on_line) {
        run_guarded([&] { on_line(line); });
    }
}

}  // namespace

void LineSplitter::feed(std::string_view bytes) {
    pending_.append(bytes);
    std::size_t start = 0;
    for (;;) {
        std::size_t end = pending_.find('\n', start);
        if (end == std::string::npos) {
            break;
        }
        // With max_line_ 4, "abcdefghij" and its "\n" are delivered as "abcd", "efgh" and "ij".
        while (end - start > max_line_) {
            deliver(on_line_, std::string_view(pending_.data() + start, max_line_));
            start += max_line_;
        }
        std::string_view line(pending_.data() + start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        deliver(on_line_, line);
        start = end + 1;
    }
    // Only more than max_line bytes are cut, so a line of exactly max_line
    // bytes whose "\n" comes in the next read stays one line.
    while (pending_.size() - start > max_line_) {
        deliver(on_line_, std::string_view(pending_.data() + start, max_line_));
        start += max_line_;
    }
    // At most max_line_ bytes of an unfinished line stay for the next feed() or for finish().
    pending_.erase(0, start);
}

void LineSplitter::finish() {
    if (!pending_.empty()) {
        deliver(on_line_, pending_);
        pending_.clear();
    }
}

// ---- the reader thread

Result<std::unique_ptr<OutputReader>> OutputReader::start(Fd stream, OutputMode mode, int cancel_fd) {
    std::unique_ptr<OutputReader> reader(new OutputReader(std::move(stream), std::move(mode), cancel_fd));
    try {
        reader->thread_ = std::thread([raw = reader.get()] { raw->read_all(); });
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return reader;
}

OutputReader::~OutputReader() { join(); }

void OutputReader::keep(std::string_view bytes) {
    // With a cap of 10 and 8 bytes held, 5 more bytes add 2 and set truncated; output of exactly
    // 10 bytes does not set it. Reading goes on past the cap, so the child does not block on a
    // full pipe.
    std::size_t room = mode_.cap > captured_.bytes.size() ? mode_.cap - captured_.bytes.size() : 0;
    if (bytes.size() > room) {
        captured_.truncated = true;
        bytes = bytes.substr(0, room);
    }
    captured_.bytes.append(bytes);
}

void OutputReader::read_all() {
    run_guarded([this] {
        LineSplitter lines(mode_.on_line, mode_.max_line);
        const bool by_line = mode_.kind == OutputMode::Kind::lines;
        std::string buffer(64 * 1024, '\0');
        for (;;) {
            pollfd fds[2] = {{stream_.get(), POLLIN, 0}, {cancel_fd_, POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // Looked at before the stream, so a stop takes effect even while output keeps coming
            // or another process holds the stream open.
            if (fds[1].revents != 0) {
                break;  // stopped by the owner
            }
            ssize_t got = ::read(stream_.get(), buffer.data(), buffer.size());
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            std::string_view bytes(buffer.data(), static_cast<std::size_t>(got));
            if (by_line) {
                lines.feed(bytes);
            } else {
                keep(bytes);
            }
        }
        if (by_line) {
            lines.finish();
        }
    });
    stream_.reset();
    {
        // Set under the lock, so a waiter that has just found ended_ false cannot miss the
        // notification.
        std::lock_guard lock(mutex_);
        ended_ = true;
    }
    ended_cv_.notify_all();
}

bool OutputReader::wait_ended(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(mutex_);
    return ended_cv_.wait_until(lock, deadline, [this] { return ended_; });
}

void OutputReader::join() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

Captured OutputReader::take() {
    join();
    return std::move(captured_);
}

}  // namespace qn::base::detail
