#pragma once
// Bodies of the shell's small main-thread commands: journal lines, the
// clipboard questions and constant answers.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/dispatch/command_args.h"
#include "base/error.h"

namespace qn::app {

// Adds one line to the network journal (stamped and masked there).
using JournalPush = std::function<void(std::string)>;

struct LabelArgs {
    std::string label;
    static constexpr auto fields = std::tuple{arg("label", &LabelArgs::label)};
};

struct CanvasDiagArgs {
    std::string code;
    std::string detail;
    static constexpr auto fields = std::tuple{arg("code", &CanvasDiagArgs::code), arg("detail", &CanvasDiagArgs::detail)};
};

struct GenResultArgs {
    std::string key;
    std::string name;
    std::uint64_t size = 0;
    static constexpr auto fields = std::tuple{arg("key", &GenResultArgs::key), arg("name", &GenResultArgs::name),
                                              arg("size", &GenResultArgs::size)};
};

// a-z, 0-9, "_", ".", ":" and "-" only, at most 40 of them.
std::string clean_canvas_code(std::string_view code);
// Without control characters (C0, DEL and C1), at most 160 characters.
std::string clean_canvas_detail(std::string_view detail);

std::string audio_missing_line(std::string_view label);
std::string gen_result_line(std::string_view key, std::string_view name, std::uint64_t size);

// `log_audio_missing`: always one line, the label cut to 120 characters.
base::Result<void> log_audio_missing(const LabelArgs& args, const JournalPush& push);
// `log_canvas_diag`: nothing when the cleaned code is empty.
base::Result<void> log_canvas_diag(const CanvasDiagArgs& args, const JournalPush& push);
// `log_gen_result`: the key cut to 8 characters.
base::Result<void> log_gen_result(const GenResultArgs& args, const JournalPush& push);

// `models_local_gen_supported`.
inline bool always_available() { return true; }

// `clipboard_seq`.
std::uint32_t clipboard_seq();
// `read_clipboard_file_paths`: answers later, on the main thread.
void read_clipboard_file_paths(std::function<void(base::Result<std::vector<std::string>>)> done);

}  // namespace qn::app
