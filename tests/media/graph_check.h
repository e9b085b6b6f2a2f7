#pragma once
// The graph checker of the export argument tests: runs a produced argument
// list through Debian's ffmpeg, keeping the output or sending it to the null
// muxer, and reads what ffprobe finds in a kept output.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"

namespace qn::media::testing {

// ffmpeg's complaint about the run, empty when it ran. With `keep` false the
// output ("-y" and the path, always last) goes to the null muxer instead.
inline std::string graph_refusal(std::vector<std::string> args, bool keep) {
    if (args.size() < 2) return "no output in the argument list";
    if (!keep) {
        args.resize(args.size() - 2);
        args.insert(args.end(), {"-f", "null", "-"});
    }
    base::ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-nostdin"};
    spec.args.insert(spec.args.end(), args.begin(), args.end());
    auto ran = base::run(spec, std::chrono::seconds(180));
    if (!ran) return ran.error().message;
    return ran->status.success() ? "" : "exit " + std::to_string(ran->status.code.value_or(-1)) + ": " + ran->err;
}

// ffprobe's streams and format of a file, as JSON.
inline base::json::Value probed(const std::string& file) {
    base::ProcessSpec spec;
    spec.program = "ffprobe";
    spec.args = {"-v", "error", "-print_format", "json", "-show_streams", "-show_format", file};
    auto ran = base::run(spec, std::chrono::seconds(60));
    EXPECT_TRUE(ran && ran->status.success()) << file;
    auto report = base::json::parse(ran ? ran->out : "{}");
    return report ? std::move(*report) : base::json::Value();
}

}  // namespace qn::media::testing
