/*
 * Moves an oversized "-filter_complex" value out of the argument list into a file. prepare looks
 * for the option, has write_script create the file, and returns a GraphScript holding the
 * rewritten arguments and the path. The destructor deletes that file, so the object has to outlive
 * the child that reads it.
 */
#include "media/encoder/graph_script.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "base/file_io.h"
#include "base/temp_files.h"
#include "media/args/graph_values.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

constexpr int name_attempts = 64;

// A new file of the graph text, never an existing one.
std::optional<fs::path> write_script(const fs::path& folder, std::string_view graph) {
    for (int attempt = 0; attempt < name_attempts; ++attempt) {
        const fs::path path = folder / ("qn-graph-" + base::temp_files::random_suffix() + ".txt");
        auto file = base::file_io::create_exclusive(path);
        if (!file) {
            // A taken name costs one attempt and the next round draws a new suffix; any other
            // error ends the search at once.
            if (file.error() == EEXIST) continue;
            return std::nullopt;
        }
        if (base::file_io::write_all(*file, graph) != 0) {
            file->reset();
            base::file_io::remove_file(path);
            return std::nullopt;
        }
        return path;
    }
    return std::nullopt;
}

}  // namespace

GraphScript GraphScript::prepare(const MediaEnv& env, const std::vector<std::string>& args, std::string_view option) {
    const auto flag = std::find(args.begin(), args.end(), "-filter_complex");
    // The end test comes before the dereference, so a trailing option without a value is left
    // alone. 8000 bytes stay inline, 8001 go to a file.
    if (flag == args.end() || flag + 1 == args.end() || (flag + 1)->size() <= longest_inline_graph) {
        return GraphScript(args, std::nullopt);
    }
    auto folder = env.temporary_folder();
    if (!folder) return GraphScript(args, std::nullopt);
    auto file = write_script(*folder, *(flag + 1));
    if (!file) return GraphScript(args, std::nullopt);
    std::vector<std::string> moved = args;
    const auto at = static_cast<std::size_t>(flag - args.begin());
    moved[at] = std::string(option);
    moved[at + 1] = encoder_path(file->string());
    return GraphScript(std::move(moved), std::move(file));
}

// A moved-from optional still counts as holding a value, so the exchange empties the source and
// leaves one owner to delete the file.
GraphScript::GraphScript(GraphScript&& other) noexcept
    : args_(std::move(other.args_)), file_(std::exchange(other.file_, std::nullopt)) {}

GraphScript::~GraphScript() {
    if (file_) base::file_io::remove_file(*file_);
}

}  // namespace qn::media
