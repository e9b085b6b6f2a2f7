// The review rows of the command table: a review failure rejects with the
// four-key object whatever the row's name, a success answers its value, a
// missing argument is refused before the body, a body that throws is an
// "internal" failure, and the main-thread form answers inside the call.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>

#include <nlohmann/json.hpp>

#include "app/dispatch/dispatch.h"
#include "app/dispatch/review_rows.h"
#include "platform/main_thread.h"
#include "base/runtime.h"
#include "fb/api/fb_error.h"

namespace qn::app {
namespace {

// The one argument of the task row. It is not optional, so a request without the key "name" never
// reaches the row's body.
struct NameArgs {
    std::string name;
    static constexpr auto fields = std::tuple{arg("name", &NameArgs::name)};
};

// Builds a table of its own with one task row and two main-thread rows, so the tests depend on no
// real command.
class ReviewRowsTest : public ::testing::Test {
protected:
    base::Runtime runtime{base::Runtime::Options{2, 1}};
    SharedStates states;
    CommandTable table;

    void SetUp() override {
        // The name picks the outcome: "forbidden" returns a review error, "throw" raises an
        // exception, and anything else succeeds and reports whether the body ran on the main
        // thread.
        table.add(review_task<NameArgs, base::json::Value>("qn_test_row_task", [](const NameArgs& a) -> fb::FbResult<base::json::Value> {
            if (a.name == "forbidden") {
                return std::unexpected(fb::FbError{403, "not_owner", "Чужая ветка", {{"thread_id", 7}}});
            }
            if (a.name == "throw") throw std::runtime_error("boom");
            return base::json::Value{{"name", a.name}, {"on_main", platform::on_main_thread()}};
        }));
        table.add(review_main<NoArgs, void>("fb_rows_main", []() -> fb::FbResult<void> {
            return std::unexpected(fb::fb_error("net:other"));
        }));
        table.add(review_main<NoArgs, std::string>("fb_rows_text", []() -> fb::FbResult<std::string> { return "ok"; }));
    }

    // The reply, and whether it came before dispatch returned.
    std::pair<platform::CommandReply, bool> run(std::string name, std::string args = "{}") {
        platform::CommandRequest request;
        request.name = std::move(name);
        request.args_json = std::move(args);
        // The callback uses these three locals by reference, so they must outlive the reply; that
        // is why the function waits for it below.
        std::mutex lock;
        std::condition_variable done;
        std::optional<platform::CommandReply> reply;
        dispatch_command(table, std::move(request),
                         [&](platform::CommandReply r) {
                             // The notification is sent with the lock held. The waiter cannot
                             // return and destroy the condition variable until the callback has
                             // let go of the lock.
                             std::lock_guard guard(lock);
                             reply = std::move(r);
                             done.notify_all();
                         },
                         runtime, states);
        bool inside;
        {
            std::lock_guard guard(lock);
            // Sampled as soon as dispatch has returned. A quick task on a worker could also have
            // answered by now, so the tests assert this flag for the main-thread rows alone.
            inside = reply.has_value();
        }
        std::unique_lock guard(lock);
        // The predicate is checked before sleeping, so a reply that came during dispatch is not
        // missed.
        EXPECT_TRUE(done.wait_for(guard, std::chrono::seconds(20), [&] { return reply.has_value(); }));
        return {reply.value_or(platform::CommandReply{false, "\"no reply\"", {}, {}}), inside};
    }
};

TEST_F(ReviewRowsTest, FailuresRejectWithTheFourKeyObjectWhateverTheName) {
    // This name lacks the "fb_" prefix, so the object form must come from the kind of row. Both
    // sides are parsed, which leaves the order of keys out of the comparison.
    auto [forbidden, inside] = run("qn_test_row_task", R"({"name":"forbidden"})");
    EXPECT_FALSE(forbidden.ok);
    EXPECT_EQ(nlohmann::json::parse(forbidden.json),
              nlohmann::json::parse(R"({"code":"not_owner","data":{"thread_id":7},"http":403,"message":"Чужая ветка"})"));

    // The exception's text becomes the message, and with no service answer behind it http is 0 and
    // data null.
    auto [thrown, unused] = run("qn_test_row_task", R"({"name":"throw"})");
    EXPECT_FALSE(thrown.ok);
    EXPECT_EQ(nlohmann::json::parse(thrown.json),
              nlohmann::json::parse(R"({"code":"internal","data":null,"http":0,"message":"boom"})"));

    auto [off, main_inside] = run("fb_rows_main");
    EXPECT_TRUE(main_inside);
    EXPECT_FALSE(off.ok);
    EXPECT_EQ(nlohmann::json::parse(off.json),
              nlohmann::json::parse(R"({"code":"net:other","data":null,"http":0,"message":""})"));
}

TEST_F(ReviewRowsTest, SuccessAnswersTheValueATaskOffTheMainThread) {
    auto [task, inside] = run("qn_test_row_task", R"({"name":"Анна"})");
    EXPECT_TRUE(task.ok) << task.json;
    // The false "on_main" is reported by the body itself, so it shows where the work ran, not
    // where the reply arrived.
    EXPECT_EQ(nlohmann::json::parse(task.json), nlohmann::json::parse(R"({"name":"Анна","on_main":false})"));
    auto [text, main_inside] = run("fb_rows_text");
    EXPECT_TRUE(main_inside);
    EXPECT_TRUE(text.ok);
    EXPECT_EQ(text.json, R"("ok")");
}

TEST_F(ReviewRowsTest, AMissingArgumentIsRefusedWithTheDispatchersText) {
    auto [refused, inside] = run("qn_test_row_task", "{}");
    EXPECT_FALSE(refused.ok);
    // The refusal is a plain JSON string, not the four-key object, although the row is a review
    // row. Had the body run, an empty name would have given a success.
    EXPECT_TRUE(nlohmann::json::parse(refused.json).is_string()) << refused.json;
}

}  // namespace
}  // namespace qn::app
