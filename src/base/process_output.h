#pragma once
// A dedicated thread reading one output stream of a child: collected with a
// cap, or cut into lines for a callback.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "base/error.h"
#include "base/fd.h"
#include "base/process.h"

namespace qn::base::detail {

// Splits bytes into lines: "\n" ends a line and is removed with one "\r"
// before it; a line reaching max_line bytes is handed on in pieces.
class LineSplitter {
public:
    LineSplitter(const std::function<void(std::string_view)>& on_line, std::size_t max_line)
        : on_line_(on_line), max_line_(max_line == 0 ? 1 : max_line) {}
    void feed(std::string_view bytes);
    // The last line, when it had no "\n".
    void finish();

private:
    const std::function<void(std::string_view)>& on_line_;
    std::size_t max_line_;
    std::string pending_;
};

class OutputReader {
public:
    // `cancel_fd` turns readable when reading must stop early.
    static Result<std::unique_ptr<OutputReader>> start(Fd stream, OutputMode mode, int cancel_fd);
    ~OutputReader();
    OutputReader(const OutputReader&) = delete;
    OutputReader& operator=(const OutputReader&) = delete;

    // True when the stream ended before `deadline`.
    bool wait_ended(std::chrono::steady_clock::time_point deadline);
    void join();
    Captured take();

private:
    OutputReader(Fd stream, OutputMode mode, int cancel_fd)
        : stream_(std::move(stream)), mode_(std::move(mode)), cancel_fd_(cancel_fd) {}
    void read_all();
    void keep(std::string_view bytes);

    Fd stream_;
    OutputMode mode_;
    int cancel_fd_;
    Captured captured_;
    std::mutex mutex_;
    std::condition_variable ended_cv_;
    bool ended_ = false;
    std::thread thread_;
};

}  // namespace qn::base::detail
