#include "media/encoder/tool_process.h"

#include <utility>

namespace qn::media {

base::ProcessSpec tool_process(const std::filesystem::path& program, std::vector<std::string> args) {
    base::ProcessSpec spec;
    spec.program = program.string();
    spec.args = std::move(args);
    spec.stdin_mode = base::StdinMode::null;
    spec.priority = base::Priority::below_normal;
    return spec;
}

base::Result<base::Output> run_tool_check(const MediaEnv& env, const base::ProcessSpec& spec) {
    return base::run(spec, env.check_limit);
}

}  // namespace qn::media
