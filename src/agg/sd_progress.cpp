/*
 * Turns an engine's raw output bytes into progress events, a time stamp and a tail of recent
 * lines. sd_progress_thread reads blocks into a pending buffer, handle_closed_pieces cuts it at
 * line ends, and handle_piece cleans a piece, stamps it, tries it as progress and then as a note,
 * and stores it. LastOutput and OutputTail may be used from several threads, so each guards its
 * data with its own mutex; the pending buffer belongs to one thread and needs none.
 */
#include "agg/sd_progress.h"

#include <charconv>
#include <limits>

#include "base/file_read.h"
#include "base/text.h"

namespace qn::agg {

namespace {

// An unsigned 32-bit decimal with an optional "+", trimmed.
std::optional<std::uint32_t> counter_number(std::string_view text) {
    text = base::text::trim_unicode(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses a number with something after it, such as "12a"; a value above
    // 4294967295 fails through ec.
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// The words of a text between runs of Unicode white space.
std::vector<std::string_view> words(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = std::string::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        auto d = base::text::decode_at(text, pos);
        // A byte that does not decode counts as part of a word, so broken text never splits one.
        const bool blank = d.valid && base::text::is_white_space(d.scalar);
        if (blank && start != std::string::npos) {
            out.push_back(text.substr(start, pos - start));
            start = std::string::npos;
        } else if (!blank && start == std::string::npos) {
            start = pos;
        }
        pos += d.length;
    }
    if (start != std::string::npos) out.push_back(text.substr(start));
    return out;
}

}  // namespace

std::optional<SdProgress> parse_sd_progress(std::string_view line) {
    std::string phase;
    // The sampling units are tested first, so a line that holds both kinds of speed counts as
    // "sample".
    if (line.find("s/it") != std::string_view::npos || line.find("it/s") != std::string_view::npos) {
        phase = "sample";
    } else if (line.find("B/s") != std::string_view::npos) {
        phase = "load";
    } else {
        return std::nullopt;
    }
    // In "| 3/20 - 1.50s/it" the cut leaves "| 3/20 ", whose last word with a slash is "3/20".
    // Without the cut, "1.50s/it" would be taken as the counter and fail to parse.
    const std::string_view segment = line.substr(0, line.find('-'));
    std::optional<std::string_view> counter;
    for (std::string_view word : words(segment)) {
        if (word.find('/') != std::string_view::npos) counter = word;
    }
    if (!counter) return std::nullopt;
    const auto slash = counter->find('/');
    auto n = counter_number(counter->substr(0, slash));
    auto m = counter_number(counter->substr(slash + 1));
    // A zero total is refused because handle_piece divides by it.
    if (!n || !m || *m == 0) return std::nullopt;
    // A counter past its total is held at the total: "21/20" is reported as 20 of 20.
    return SdProgress{std::move(phase), std::min(*n, *m), *m};
}

std::optional<std::string> sd_note(std::string_view line) {
    const std::string_view t = base::text::trim_unicode(line);
    if (t.find('|') != std::string_view::npos) return std::nullopt;
    std::string_view m = t;
    // "[INFO] x.cpp:12 - loading model" gives "loading model", which is 13 bytes long; a line
    // without the separator is judged whole.
    if (auto dash = t.rfind(" - "); dash != std::string_view::npos) m = t.substr(dash + 3);
    m = base::text::trim_unicode(m);
    if (m.size() < 8 || m.size() > 120) return std::nullopt;
    return std::string(m);
}

void LastOutput::stamp() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    at_ = now;
}

LastOutput::Clock::time_point LastOutput::get() const {
    std::lock_guard lock(mutex_);
    return at_;
}

void OutputTail::append(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
    // The 401st line triggers the cut and leaves 201, so the costly shift of the vector happens
    // once in 200 appends rather than on each one.
    if (lines_.size() > kMost) lines_.erase(lines_.begin(), lines_.begin() + kDropped);
}

std::vector<std::string> OutputTail::lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
}

bool OutputTail::any_line(const std::function<bool(std::string_view)>& test) const {
    std::lock_guard lock(mutex_);
    for (const auto& line : lines_) {
        // The mutex is held during the call and is not recursive, so the test must not use this
        // same object.
        if (test(line)) return true;
    }
    return false;
}

ByteSource fd_source(base::Fd fd) {
    // A std::function needs a callable that can be copied. Copies share this one descriptor, which
    // lives until the last of them is gone.
    auto owned = std::make_shared<base::Fd>(std::move(fd));
    return [owned](std::span<std::uint8_t> into) { return base::file_read::read_some(*owned, into); };
}

namespace {

constexpr std::size_t kReadPiece = 8192;
// A line that never ends is handled in pieces of this size.
constexpr std::size_t kLongestLine = 64 * 1024;

void handle_piece(const SdReader& reader, std::string_view raw) {
    const std::string text = base::text::to_valid_utf8(raw);
    const std::string_view piece = base::text::trim_end_unicode(text);
    // The empty piece between a carriage return and its line feed ends here, so it neither stamps
    // the time nor takes a place in the tail.
    if (piece.empty()) return;
    reader.last_output->stamp();
    if (reader.app) {
        if (auto progress = parse_sd_progress(piece)) {
            const float ratio = static_cast<float>(progress->step) / static_cast<float>(progress->steps);
            emit_gen_progress(reader.app, GenProgress{progress->phase, ratio, progress->step, progress->steps, std::nullopt});
        } else if (auto note = sd_note(piece)) {
            // A note has no step count, so it goes out with a ratio of -1 and zero steps.
            emit_gen_progress(reader.app, GenProgress{"note", -1.0f, 0, 0, std::move(note)});
        }
    }
    reader.tail->append(std::string(piece));
}

// Hands on every piece that its carriage return or line feed closed; what
// follows the last one waits for more bytes.
void handle_closed_pieces(const SdReader& reader, std::string& pending) {
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find_first_of("\r\n", start)) != std::string::npos; start = end + 1) {
        handle_piece(reader, std::string_view(pending).substr(start, end - start));
    }
    // The erase waits until the loop is done, because the pieces are views into this buffer and
    // start is an offset in it.
    pending.erase(0, start);
    while (pending.size() >= kLongestLine) {
        std::string_view head = base::text::cut_bytes_at_boundary(pending, kLongestLine);
        // An empty cut would erase nothing and the loop would never end, so the raw bytes are
        // taken instead.
        if (head.empty()) head = std::string_view(pending).substr(0, kLongestLine);
        handle_piece(reader, head);
        pending.erase(0, head.size());
    }
}

}  // namespace

void sd_progress_thread(SdReader reader) {
    std::string pending;
    std::vector<std::uint8_t> buffer(kReadPiece);
    for (;;) {
        auto got = reader.stream(buffer);
        if (!got || *got == 0) {
            // At a regular end the last line may lack its line end and is still handled; after a
            // read error the leftover is dropped.
            if (got && !pending.empty()) handle_piece(reader, pending);
            break;
        }
        pending.append(reinterpret_cast<const char*>(buffer.data()), *got);
        handle_closed_pieces(reader, pending);
    }
    // The stream is let go first, so its descriptor is closed before the shared records are
    // released.
    reader.stream = nullptr;
    reader.last_output.reset();
    reader.tail.reset();
    reader.app = nullptr;
}

}  // namespace qn::agg
