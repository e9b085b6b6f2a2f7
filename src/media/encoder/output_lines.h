#pragma once
// Reading an encoder child's output streams line by line, and picking the
// lines of its log that say what went wrong.
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/process.h"

namespace qn::media {

// The texts with `separator` between them.
std::string join_texts(std::span<const std::string> texts, std::string_view separator);

// One output stream of an encoder child. The child runner's line mode cuts
// the lines ("\n" and one "\r" before it removed; a last line without "\n"
// as it stands); the first line that is not valid UTF-8 ends the reading,
// and everything after it is read and dropped, so the child never blocks.
class OutputLines {
public:
    // The line, or none once the reading has ended.
    std::optional<std::string_view> read_output_line(std::string_view line);
    bool ended() const { return ended_; }

private:
    bool ended_ = false;
};

// The runner's line mode handing `on_line` every line OutputLines yields.
base::OutputMode encoder_line_mode(std::function<void(std::string_view)> on_line);

// Not blank, not a "frame=" progress line, and none of the tool's follow-up
// and noise texts.
bool is_meaningful_line(std::string_view line);

// The next meaningful line at or after `position`, as it stands; `position`
// moves past it. None when the list is exhausted.
std::optional<std::string_view> next_meaningful_line(std::span<const std::string> lines, std::size_t& position);

// The first 10 meaningful lines, and "\n… ещё {n} строк" for the rest; with no
// meaningful line the last 6 lines as they stand; empty for an empty log.
std::string ffmpeg_error_summary(std::span<const std::string> lines);

}  // namespace qn::media
