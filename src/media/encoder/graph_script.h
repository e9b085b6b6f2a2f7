#pragma once
// A filter graph too long for the command line goes to a script file, handed
// to the tool with the build's graph-script option.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/encoder/media_env.h"

namespace qn::media {

// A graph of exactly this many bytes stays on the command line.
inline constexpr std::size_t longest_inline_graph = 8000;

// The child's argument list, and the script file it names, deleted with this.
class GraphScript {
public:
    // Looks only at the first "-filter_complex". A graph over the limit is
    // written to a new "qn-graph-XXXXXX.txt" in the private temporary folder
    // and replaced with `option` and the file's path; when the file cannot be
    // made the arguments stay as they are.
    static GraphScript prepare(const MediaEnv& env, const std::vector<std::string>& args, std::string_view option);

    GraphScript(GraphScript&& other) noexcept;
    GraphScript& operator=(GraphScript&&) = delete;
    GraphScript(const GraphScript&) = delete;
    ~GraphScript();

    const std::vector<std::string>& args() const { return args_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }

private:
    GraphScript(std::vector<std::string> args, std::optional<std::filesystem::path> file)
        : args_(std::move(args)), file_(std::move(file)) {}
    std::vector<std::string> args_;
    std::optional<std::filesystem::path> file_;
};

}  // namespace qn::media
