// The answers of the review exchange: sending one, staging its files and
// pictures, and opening one received. Store files and the encoder tool only,
// so neither the off switch nor the account key counts.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/review_rows.h"
#include "fb/answer.h"
#include "fb/answer_job.h"
#include "fb/frame.h"
#include "fb/send_staging.h"
#include "media/encoder/ffmpeg_state.h"
#include "media/encoder/media_env.h"
#include "media/encoder/tool_process.h"

namespace qn::app {

namespace {

// Connects five page commands to the fb functions that do the work. Each command pairs an argument
// struct, whose fields tuple ties the caller's key to a member, with a lambda that passes the
// filled members on together with fb::fb_state(). The lambdas keep nothing between calls, so
// whatever one command leaves for another lives in that state. Only the shrink also needs the
// encoder tool, which it gets as a callable.
struct FbSendAnswerArgs {
    fb::SendAnswer req;
    static constexpr auto fields = std::tuple{arg("req", &FbSendAnswerArgs::req)};
};

struct FbAnswerOpenArgs {
    std::int64_t answer_id = 0;
    static constexpr auto fields = std::tuple{arg("answerId", &FbAnswerOpenArgs::answer_id)};
};

// Both text and from may be missing. They go on as they are, with no check here that one of them
// is set.
struct FbAnswerStageArgs {
    std::string name;
    std::optional<std::string> text;
    std::optional<std::string> from;
    static constexpr auto fields = std::tuple{arg("name", &FbAnswerStageArgs::name),
                                              arg("text", &FbAnswerStageArgs::text),
                                              arg("from", &FbAnswerStageArgs::from)};
};

struct FbStageImageArgs {
    std::string name;
    std::string b64;
    static constexpr auto fields =
        std::tuple{arg("name", &FbStageImageArgs::name), arg("b64", &FbStageImageArgs::b64)};
};

struct FbShrinkImageArgs {
    std::string path;
    static constexpr auto fields = std::tuple{arg("path", &FbShrinkImageArgs::path)};
};

// The shrink's one run of the encoder tool, bounded like its other runs on a
// single picture.
fb::StillEncoder review_still_encoder() {
    // The encoder state is looked up when the callable runs, not when it is built, so nothing is
    // captured. If the state was never registered, the run ends in an error before the pointer is
    // used.
    return [](const std::vector<std::string>& args) {
        auto ffmpeg = shared_states().shared<media::FfmpegState>();
        if (!ffmpeg) return base::Result<bool>(base::fail("encoder state not registered"));
        return media::run_ffmpeg_bounded(media::media_env(), *ffmpeg, args);
    };
}

}  // namespace

void add_review_answer_commands(CommandTable& table) {
    using base::json::Value;
    table.add(review_task<FbSendAnswerArgs, std::string>("fb_send_answer", [](const FbSendAnswerArgs& args) {
        return fb::build_answer_job(fb::fb_state(), args.req);
    }));
    table.add(review_task<FbAnswerOpenArgs, Value>("fb_answer_open", [](const FbAnswerOpenArgs& args) {
        return fb::fb_answer_open(fb::fb_state(), args.answer_id);
    }));
    table.add(review_task<FbAnswerStageArgs, std::string>("fb_answer_stage", [](const FbAnswerStageArgs& args) {
        return fb::fb_answer_stage(fb::fb_state(), args.name, args.text, args.from);
    }));
    table.add(review_task<FbStageImageArgs, Value>("fb_stage_image", [](const FbStageImageArgs& args) {
        return fb::fb_stage_image(fb::fb_state(), args.name, args.b64);
    }));
    // The encoder is handed in as a function, so the shrink code gets its tool run without looking
    // up the encoder state itself.
    table.add(review_task<FbShrinkImageArgs, Value>("fb_shrink_image", [](const FbShrinkImageArgs& args) {
        return fb::fb_shrink_image(fb::fb_state(), args.path, review_still_encoder());
    }));
}

}  // namespace qn::app
