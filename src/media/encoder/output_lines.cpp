/*
 * Filters a child's output twice. While the child runs, encoder_line_mode passes lines on until
 * OutputLines meets invalid UTF-8; after a failure, ffmpeg_error_summary walks the kept lines
 * through next_meaningful_line to choose the text to show.
 */
#include "media/encoder/output_lines.h"

#include <array>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "base/text.h"

namespace qn::media {

namespace {

constexpr std::array<std::string_view, 6> noise = {
    "Task finished with error code",    "Terminating thread with return code",
    "Could not open encoder before EOF", "Conversion failed",
    "Press [q]",                         "Last message repeated",
};

constexpr std::size_t summary_lines = 10;
constexpr std::size_t tail_lines = 6;

}  // namespace

std::string join_texts(std::span<const std::string> texts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) out += separator;
        out += texts[i];
    }
    return out;
}

std::optional<std::string_view> OutputLines::read_output_line(std::string_view line) {
    if (ended_) return std::nullopt;
    if (!base::text::is_valid_utf8(line)) {
        ended_ = true;
        return std::nullopt;
    }
    // The view still refers to the caller's buffer, so a receiver that keeps the line must copy
    // it.
    return line;
}

base::OutputMode encoder_line_mode(std::function<void(std::string_view)> on_line) {
    // Held by shared pointer so that copies of the callable share one ended state. A new reader
    // per call lets the two streams of a child end independently.
    auto reader = std::make_shared<OutputLines>();
    return base::OutputMode::lines([reader, on_line = std::move(on_line)](std::string_view raw) {
        if (auto line = reader->read_output_line(raw)) on_line(*line);
    });
}

bool is_meaningful_line(std::string_view line) {
    const std::string_view trimmed = base::text::trim_unicode(line);
    if (trimmed.empty() || trimmed.starts_with("frame=")) return false;
    for (const auto text : noise) {
        // Noise texts count anywhere in the line, since the tool may put a prefix before them;
        // "frame=" has to come first.
        if (trimmed.find(text) != std::string_view::npos) return false;
    }
    return true;
}

std::optional<std::string_view> next_meaningful_line(std::span<const std::string> lines, std::size_t& position) {
    while (position < lines.size()) {
        const std::string& line = lines[position++];
        if (is_meaningful_line(line)) return line;
    }
    return std::nullopt;
}

std::string ffmpeg_error_summary(std::span<const std::string> lines) {
    std::string summary;
    std::size_t count = 0;
    std::size_t position = 0;
    while (auto line = next_meaningful_line(lines, position)) {
        // Counting goes on past the limit so that the rest can be stated: 13 meaningful lines give
        // ten and "ещё 3 строк".
        if (++count > summary_lines) continue;
        if (count > 1) summary += '\n';
        summary += *line;
    }
    if (count > summary_lines) summary += fmt::format("\n… ещё {} строк", count - summary_lines);
    if (!summary.empty()) return summary;
    // The comparison keeps the unsigned subtraction from wrapping: 20 lines start at 14, 4 lines
    // start at 0.
    const std::size_t from = lines.size() > tail_lines ? lines.size() - tail_lines : 0;
    return join_texts(lines.subspan(from), "\n");
}

}  // namespace qn::media
