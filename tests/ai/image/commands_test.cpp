// The image commands through the program's real command table: the reply as
// the window receives it, and many pages' calls at once.
#include <condition_variable>
#include <mutex>

#include "ai/image/image_fixture.h"
#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/json.h"
#include "base/runtime.h"

namespace qn::ai {
namespace {

using namespace testing;

// Sends commands by name with JSON text through the dispatcher and files each reply in a map under
// the slot number its sender chose. The reply callback fills the map under the mutex and signals
// the condition variable, on which the test's thread waits for the expected number of replies. One
// command at a time is a send followed by a wait; the parallel test sends everything first and
// waits once. The tests then take the stored file's name from the reply and decode that picture
// from the media folder.
class ImageCommands : public ::testing::Test {
protected:
    // Sends the call; `wait` collects the replies of every call sent.
    void send(const std::string& name, const std::string& args, std::size_t slot) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        app::dispatch_command(app::command_table(false), std::move(request),
                              [this, slot](platform::CommandReply r) {
                                  std::lock_guard guard(lock);
                                  // Replies may come in another order than the calls went out, so
                                  // the slot, not the arrival, ties a reply to its call.
                                  replies[slot] = std::move(r);
                                  done.notify_all();
                              },
                              runtime, states);
    }

    // The count is the total since the fixture was built, not the number of new replies, since the
    // map is not emptied between calls.
    void wait(std::size_t count) {
        std::unique_lock guard(lock);
        // The condition is tested under the lock before sleeping, so replies that came before this
        // call still count.
        ASSERT_TRUE(done.wait_for(guard, std::chrono::minutes(2), [&] { return replies.size() == count; }))
            << replies.size() << " of " << count << " answered";
    }

    std::pair<bool, std::string> call(const std::string& name, const std::string& args) {
        // The map's size is the next free slot only while earlier slots are filled without gaps
        // and no call is pending.
        const std::size_t slot = replies.size();
        send(name, args, slot);
        wait(slot + 1);
        return {replies[slot].ok, replies[slot].json};
    }

    static std::string args_of(base::json::Value value) { return base::json::write(value); }

    base::Runtime runtime{base::Runtime::Options{2, 2}};
    app::SharedStates states;
    ImageRoot root;
    std::mutex lock;
    std::condition_variable done;
    std::map<std::size_t, platform::CommandReply> replies;
};

TEST_F(ImageCommands, TheAnswerIsSrcWidthHeightAndDeviceInThatOrderAndAFailureAString) {
    root.install("x4", "upscale-x4");
    const Picture source = random_picture(6, 4, 1);
    auto [ok, json] = call("img_upscale", args_of({{"modelId", "x4"}, {"png", b64(png_of(source))}, {"factor", 2}}));
    ASSERT_TRUE(ok) << json;
    auto reply = base::json::parse(json);
    ASSERT_TRUE(reply);
    const std::string src = (*reply)["src"].get<std::string>();
    // Comparing the raw text pins the order of the keys, which a comparison of parsed values would
    // not.
    EXPECT_EQ(json, R"({"src":")" + src + R"(","w":12,"h":8,"on":"процессор"})");
    EXPECT_TRUE(fs::exists(root.media() / src));

    EXPECT_EQ(call("img_upscale", args_of({{"modelId", "x4"}, {"png", "!"}, {"factor", 2}})),
              (std::pair<bool, std::string>{false, R"("картинка не разобралась из base64: Invalid symbol 33, offset 0.")"}));
    // A factor that is not an unsigned whole number is refused before the body.
    EXPECT_FALSE(call("img_upscale", args_of({{"modelId", "x4"}, {"png", ""}, {"factor", -2}})).first);
    EXPECT_EQ(call("bg_remove", args_of({{"modelId", "x4"}})).first, false);
}

// Eight pages' worth of background removals and upscales at once: each
// answers its own picture, on sessions of its own.
TEST_F(ImageCommands, ManyCallsAtOnceEachFinishWithTheirOwnPicture) {
    root.install("sig", "matte-sigmoid");
    root.install("x4", "upscale-x4");
    constexpr std::size_t kPages = 8;
    std::vector<Picture> mattes;
    std::vector<Picture> sources;
    for (std::size_t i = 0; i < kPages; ++i) {
        // The reds run from 0 to 210 in steps of 30, so they fit a byte and each page expects a
        // different alpha.
        const auto red = static_cast<std::uint8_t>(30 * i);
        mattes.push_back(picture_of(40, 30, [red](std::uint32_t, std::uint32_t) { return Rgba{red, 9, 9, 255}; }));
        sources.push_back(random_picture(150, 20, static_cast<unsigned>(i)));
    }
    for (std::size_t i = 0; i < kPages; ++i) {
        // Page i owns slots 2i and 2i + 1, which the checking loop reads back as k = 0 and k = 1.
        send("bg_remove", args_of({{"modelId", "sig"}, {"png", b64(png_of(mattes[i]))}}), 2 * i);
        send("img_upscale", args_of({{"modelId", "x4"}, {"png", b64(png_of(sources[i]))}, {"factor", 4}}), 2 * i + 1);
    }
    wait(2 * kPages);
    for (std::size_t i = 0; i < kPages; ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& reply = replies[2 * i + k];
            ASSERT_TRUE(reply.ok) << reply.json;
            const std::string src = (*base::json::parse(reply.json))["src"].get<std::string>();
            const Picture out = stored_picture(root, ImageTaskResult{src, 0, 0, ""});
            if (k == 0) {
                // The model's formula for a flat red: page 0 gives r = -2.118 and an alpha near
                // 53, page 7 gives r = 1.478 and an alpha near 203.
                const double r = (30.0 * static_cast<double>(i) / 255.0 - 0.485) / 0.229;
                const double alpha = 255.0 / (1.0 + std::exp(-(0.75 * r + 0.25)));
                EXPECT_NEAR(pixel(out, 39, 29).a, alpha, 0.5 + 1e-3) << i;
            } else {
                ASSERT_EQ(out.width, 600u);
                // Each source pixel becomes a 4 by 4 block, so 599 / 4 = 149 and 79 / 4 = 19;
                // below, 333 and 41 fall into 83 and 10.
                EXPECT_EQ(pixel(out, 599, 79), pixel(sources[i], 149, 19)) << i;
                EXPECT_EQ(pixel(out, 333, 41), pixel(sources[i], 83, 10)) << i;
            }
        }
    }
}

}  // namespace
}  // namespace qn::ai
