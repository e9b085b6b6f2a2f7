#pragma once
// A fixture of the tests that run Debian's ffmpeg and ffprobe: sources
// generated once per suite, ffprobe's view of a result, and a storage root
// of its own for every test.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/process.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/resolution.h"
#include "media_fixture.h"

namespace qn::media::testing {

using namespace std::chrono_literals;

// Sources made once for the suite: each test works in its own storage root.
class RealTool : public ::testing::Test {
public:
    static void SetUpTestSuite() { sources_ = new TempDir(); }
    static void TearDownTestSuite() {
        delete sources_;
        sources_ = nullptr;
    }

    // `name` made by ffmpeg from the arguments, once per suite.
    static fs::path source(const std::string& name, const std::vector<std::string>& args) {
        const fs::path out = *sources_ / name;
        if (fs::exists(out)) return out;
        base::ProcessSpec spec;
        spec.program = "ffmpeg";
        spec.args = {"-v", "error", "-y"};
        spec.args.insert(spec.args.end(), args.begin(), args.end());
        spec.args.push_back(out.string());
        auto ran = base::run(spec, 120s);
        EXPECT_TRUE(ran && ran->status.success()) << name << ": " << (ran ? ran->err : ran.error().message);
        return out;
    }
    static fs::path clip(const std::string& name, const std::string& lavfi, std::vector<std::string> more = {}) {
        std::vector<std::string> args = {"-f", "lavfi", "-i", lavfi};
        args.insert(args.end(), more.begin(), more.end());
        return source(name, args);
    }

    // ffprobe's report of the first picture stream of a result.
    static base::json::Value stream_of(const fs::path& file) {
        base::ProcessSpec spec;
        spec.program = "ffprobe";
        spec.args = {"-v", "error", "-print_format", "json", "-show_streams", "-select_streams", "v:0", file.string()};
        auto ran = base::run(spec, 60s);
        EXPECT_TRUE(ran && ran->status.success()) << file;
        auto report = base::json::parse(ran ? ran->out : "{}");
        if (!report || !(*report)["streams"].is_array() || (*report)["streams"].empty()) return base::json::Value();
        return (*report)["streams"][0];
    }

    // From here on the tool state's ffmpeg notes its own nice value and its
    // arguments in `log`, one run a line, then runs Debian's.
    void note_ffmpeg_priority(const fs::path& log) {
        if (!debian_tools_) {
            auto tools = ensure_ffmpeg(env, state);
            ASSERT_TRUE(tools) << tools.error().message;
            debian_tools_ = *tools;
        }
        FfmpegTools noting = *debian_tools_;
        noting.ffmpeg = stand_in(f.dir / "noting-ffmpeg", "echo \"$(nice) $*\" >> '" + log.string() + "'\nexec '" +
                                                              debian_tools_->ffmpeg.string() + "' \"$@\"");
        state.store_tools(noting);
    }
    // From here on each run of the tool state's ffmpeg notes "start" in `log`,
    // and "end" once Debian's has ended by itself: a run killed with its group
    // leaves its "start" alone.
    void note_ffmpeg_ends(const fs::path& log) {
        if (!debian_tools_) {
            auto tools = ensure_ffmpeg(env, state);
            ASSERT_TRUE(tools) << tools.error().message;
            debian_tools_ = *tools;
        }
        FfmpegTools noting = *debian_tools_;
        const std::string to_log = " >> '" + log.string() + "'";
        noting.ffmpeg = stand_in(f.dir / "ending-ffmpeg", "echo start" + to_log + "\n'" +
                                                              debian_tools_->ffmpeg.string() +
                                                              "' \"$@\"\nstatus=$?\necho end" + to_log + "\nexit $status");
        state.store_tools(noting);
    }
    static std::vector<std::string> lines_in(const fs::path& file) {
        std::vector<std::string> out;
        std::istringstream lines(read_text(file));
        for (std::string line; std::getline(lines, line);) out.push_back(line);
        return out;
    }

    // The nice values noted of the runs whose arguments hold one of `marks`.
    static std::vector<long> noted_priorities(const fs::path& log, const std::vector<std::string>& marks) {
        std::vector<long> out;
        std::istringstream lines(read_text(log));
        for (std::string line; std::getline(lines, line);) {
            for (const auto& mark : marks) {
                if (line.find(mark) == std::string::npos) continue;
                out.push_back(std::atol(line.c_str()));
                break;
            }
        }
        return out;
    }

    std::vector<fs::path> files_in(const fs::path& folder) const {
        std::vector<fs::path> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(folder, ec)) out.push_back(e.path());
        return out;
    }

    static inline TempDir* sources_ = nullptr;
    std::optional<FfmpegTools> debian_tools_;
    MediaFolders f;
    MediaEnv env = f.env();
    FfmpegState state;
};

}  // namespace qn::media::testing
