#pragma once
// The reader of one output stream of the local picture engine: it cuts the
// stream into lines, sends the engine's progress and short notes to the
// page, stamps the time of the engine's last output and keeps the tail of
// its output for the runner's error checks. It reads any byte stream, so
// the engine's pipes and a test's pieces go through the same code.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "agg/gen_progress.h"
#include "base/fd.h"

namespace qn::agg {

// A progress counter read from one engine line.
struct SdProgress {
    std::string phase;  // "sample" or "load"
    std::uint32_t step = 0;  // never above steps
    std::uint32_t steps = 0;  // at least 1
    bool operator==(const SdProgress&) const = default;
};
// "sample" for a speed in s/it or it/s, "load" for one in B/s; the counter
// is the last word with "/" before the line's first "-".
std::optional<SdProgress> parse_sd_progress(std::string_view line);

// The note a message line gives: the part after its last " - ", trimmed,
// when it is 8 to 120 bytes and the line holds no "|".
std::optional<std::string> sd_note(std::string_view line);

// When the engine last printed a line; shared by both readers and the runner.
class LastOutput {
public:
    using Clock = std::chrono::steady_clock;
    explicit LastOutput(Clock::time_point start = Clock::now()) : at_(start) {}
    void stamp();
    Clock::time_point get() const;

private:
    mutable std::mutex mutex_;
    Clock::time_point at_;
};

// The engine's recent lines, oldest first: past 400 the oldest 200 go.
class OutputTail {
public:
    static constexpr std::size_t kMost = 400;
    static constexpr std::size_t kDropped = 200;
    void append(std::string line);
    std::vector<std::string> lines() const;
    // Whether a kept line passes `test`, looked at under the lock, without a copy.
    bool any_line(const std::function<bool(std::string_view)>& test) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Reads into the span: the bytes read (0 at the end of the stream) or an
// error number, which also ends the stream. Destroying it closes the stream.
using ByteSource = std::function<std::expected<std::size_t, int>(std::span<std::uint8_t> into)>;
// A source on an owned descriptor (a pipe's read end); interrupted reads retried.
ByteSource fd_source(base::Fd fd);

struct SdReader {
    ByteSource stream;
    std::shared_ptr<LastOutput> last_output;
    std::shared_ptr<OutputTail> tail;
    EventSink app;  // none: the reader only stamps and keeps
};

// The body of one reader thread; returns when the stream ends or fails,
// having closed it. A line is handled as soon as its carriage return or
// line feed has arrived, so a bar that redraws itself is followed live.
void sd_progress_thread(SdReader reader);

}  // namespace qn::agg
