// The generation command: the request read strictly, the model checked on
// disk before any engine starts, the books kept in Jobs and Aborts, and a
// cancellation that stops the running engine.
#include <gtest/gtest.h>

#include <future>

#include "ai/engine_pids.h"
#include "gen/gen_fixture.h"
#include "gen/gen_image.h"

namespace qn::gen {
namespace {

using namespace testing;

// The shell's registries as a generation sees them, recorded.
class Books final : public GenBooks {
public:
    std::uint64_t jobs_begin(std::string_view key, std::string_view job, std::string_view page) override {
        // The abort test runs the generation on another thread, so each callback locks. Tests read
        // the lists without the lock, but only once gen_image has returned.
        std::lock_guard lock(mutex);
        begun.push_back(fmt::format("{}|{}|{}", key, job, page));
        // A fixed run number, so that the matching jobs_finish can be recognised by it; an empty
        // key gets 0.
        return key.empty() ? 0 : 41;
    }
    void jobs_finish(std::string_view key, std::uint64_t run, const base::Result<base::json::Record>& answer) override {
        std::lock_guard lock(mutex);
        finished.push_back(fmt::format("{}|{}", key, run));
        // Success and failure are folded into one string: the record's JSON, or the message after
        // `error: `.
        last_answer = answer ? answer->dump() : "error: " + answer.error().message;
    }
    CancelRun aborts_register(std::string_view job) override {
        std::lock_guard lock(mutex);
        registered.emplace_back(job);
        // The token belongs to `abort`, so `abort.request_stop()` in a test cancels the run. The 7
        // must come back in aborts_release_own.
        return CancelRun{7, abort.get_token()};
    }
    void aborts_release_own(std::string_view job, std::uint64_t run) override {
        std::lock_guard lock(mutex);
        released.push_back(fmt::format("{}|{}", job, run));
    }

    std::mutex mutex;
    std::stop_source abort;
    std::vector<std::string> begun, finished, registered, released;
    std::string last_answer;
};

// As the page sends it: numbers read from text, so each has its JSON kind.
base::json::Value command_json(const std::string& model) {
    // Doubled braces are fmt's escape for single ones. The model id is inserted as it stands, so
    // it must not hold quotes or backslashes. There is no `job`, so a test that wants a
    // cancellable run sets one itself.
    return *base::json::parse(fmt::format(R"({{"provider":"local-sd","kind":"local","model_id":"{}","task":"generate",
        "prompt":"a harbour","width":96,"height":64,"run_id":"run-1","page":"page-a"}})",
                                          model));
}

// Dereferenced without a check: the command above has to stay a valid request.
GenReq command_request(const std::string& model) { return *GenReq::from_json(command_json(model)); }

class GenImage : public StandInTest {};

TEST_F(GenImage, TheModelMustBeWhollyOnDiskBeforeAnEngineStarts) {
    struct Case {
        const char* what;
        std::string model;
        std::string kind = "local";
        // Damages the model after it is laid out; null means that nothing is laid out at all.
        std::function<void(const fs::path& folder)> spoil;
        std::string text;
    };
    // An empty text marks the case that must succeed. One byte less than the expected size is
    // enough to refuse a file. The kind `Local` is refused while no model is on disk, so the kind
    // is judged before the model's files.
    const Case cases[] = {
        {"the catalogue's sizes", "z-image-turbo", "local", [](const fs::path&) {}, ""},
        {"one byte short", "z-image-turbo", "local",
         [](const fs::path& f) { fs::resize_file(f / "vae/ae.safetensors", 335304388 - 1); },
         "«Z-Image Turbo» установлена не целиком: файл «vae/ae.safetensors» отсутствует или неполон. Настройки → ИИ → "
         "Модели"},
        {"a file missing", "qwen-edit-inpaint", "local",
         [](const fs::path& f) { fs::remove(f / "llm_vision/mmproj-F16.gguf"); },
         "«Заливка и расширение (Qwen)» установлена не целиком: файл «llm_vision/mmproj-F16.gguf» отсутствует или "
         "неполон. Настройки → ИИ → Модели"},
        {"an id the catalogue lacks", "", "local", nullptr, "неизвестная модель: "},
        {"a kind in other letters", "z-image-turbo", "Local", nullptr, "неизвестный род провайдера: Local"},
    };
    for (const auto& c : cases) {
        // The record of starts is dropped so that the count below covers this case alone.
        fs::remove(record_file);
        if (c.spoil) c.spoil(lay_out(c.model));
        GenReq req = command_request(c.model);
        req.kind = c.kind;
        Books books;
        auto answer = gen_image(req, books, storage::storage_env(), run_env());
        EXPECT_EQ(books.begun, std::vector<std::string>{"run-1||page-a"}) << c.what;
        // The job is finished under the number that jobs_begin gave, on refusals as well as on
        // success; otherwise the registry would keep it open.
        EXPECT_EQ(books.finished, std::vector<std::string>{"run-1|41"}) << c.what;
        EXPECT_TRUE(books.registered.empty()) << c.what << ": no job, nothing to cancel";
        if (c.text.empty()) {
            ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
            // The picture has the 96 by 64 asked for in command_json.
            EXPECT_EQ(b64_png_sides(answer->image), (Sides{96, 64}));
            EXPECT_TRUE(books.last_answer.starts_with("{\"image\":")) << books.last_answer;
            EXPECT_EQ(started_words().size(), 1U);
        } else {
            ASSERT_FALSE(answer) << c.what;
            EXPECT_EQ(answer.error().message, c.text) << c.what;
            EXPECT_EQ(books.last_answer, "error: " + c.text) << c.what;
            EXPECT_TRUE(started_words().empty()) << c.what;
        }
        // The model goes so that the next case starts without it; a case with an empty id laid
        // nothing out.
        if (!c.model.empty()) fs::remove_all(root->folder(c.model));
    }
}

TEST_F(GenImage, AMissingEngineGetsItsInstallTextAfterTheModelCheck) {
    // The model is complete, so the missing engine is the only thing left to report.
    lay_out("z-image-turbo");
    SdRunEnv env = run_env();
    env.program = [] { return std::optional<fs::path>(); };
    Books books;
    auto answer = gen_image(command_request("z-image-turbo"), books, storage::storage_env(), env);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, kNoEngineText);
}

TEST_F(GenImage, AnAbortStopsTheEngineAndAnswersCancelled) {
    lay_out("z-image-turbo");
    // A step far longer than the bound below: the run ends by the abort, not by the engine.
    script({{"step_ms", 60000}});
    GenReq req = command_request("z-image-turbo");
    // A job name is what makes the generation register for cancellation; the cases without one
    // register nothing.
    req.job = "job-9";
    Books books;
    // gen_image blocks until the run ends, so it needs a thread of its own. The future is declared
    // after `req` and `books` and waits in its destructor, so both outlive the call even when an
    // assertion leaves the test early.
    auto call = std::async(std::launch::async, [&] { return gen_image(req, books, storage::storage_env(), run_env()); });
    // The abort must hit a running engine, so the test waits for the start record, which also
    // holds the process id, and then for the entry in the list of engines.
    ASSERT_TRUE(eventually([&] { return !events("start").empty(); }));
    ASSERT_TRUE(eventually([] { return ai::engine_pids().size() == 1; }));
    const int pid = events("start").front()["pid"].get<int>();
    const auto aborted = Clock::now();
    books.abort.request_stop();
    auto answer = call.get();
    const auto took = Clock::now() - aborted;
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Запрос отменён");
    // 20 seconds is well below the 60 of one step, yet leaves room for a slow machine.
    EXPECT_LT(took, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    // The answer alone is not enough: the process must have ended and its id must have left the
    // list.
    EXPECT_FALSE(process_runs(pid));
    EXPECT_TRUE(ai::engine_pids().empty());
    EXPECT_EQ(books.registered, std::vector<std::string>{"job-9"});
    // The release names the run number that the registration returned, so only this run's own
    // entry is given up.
    EXPECT_EQ(books.released, std::vector<std::string>{"job-9|7"});
    EXPECT_EQ(books.last_answer, "error: Запрос отменён");
    EXPECT_EQ(started_words().size(), 1U) << "no further run after the cancel";
}

TEST(GenReq, MembersOfTheWrongKindRefuseTheRequest) {
    const auto read = GenReq::from_json(command_json("z-image-turbo"));
    ASSERT_TRUE(read);
    // These members are not in the command, so the values are the request's defaults.
    EXPECT_EQ(read->seed, -1);
    EXPECT_EQ(read->count, 1U);
    EXPECT_EQ(read->steps, 0U);
    EXPECT_FALSE(read->base_png);
    struct Case {
        const char* member;
        const char* value;  // JSON text; none: the member is left out
        bool refused;
    };
    // Whole-number members refuse a fraction, even 96.0, while `guidance` takes a plain 3. `count`
    // ends at 4294967295, the 32-bit maximum, and `steps` refuses the negative values that `seed`
    // allows. Null is accepted for `base_png` but not for `prompt` or `job`.
    const Case cases[] = {
        {"provider", nullptr, true},
        {"task", nullptr, true},
        {"width", nullptr, true},
        {"model_id", nullptr, false},
        {"width", "1.5", true},
        {"width", "96.0", true},
        {"steps", "-1", true},
        {"count", "4294967296", true},
        {"count", "4294967295", false},
        {"seed", "-9", false},
        {"seed", "2.0", true},
        {"prompt", "null", true},
        {"job", "null", true},
        {"base_png", "null", false},
        {"mask_png", "3", true},
        {"refs", R"(["a", 1])", true},
        {"refs", R"("a")", true},
        {"guidance", "3", false},
        {"unknown", R"("ignored")", false},
    };
    for (const auto& c : cases) {
        // Each case changes one member of a valid command, so a refusal can only come from that
        // member.
        base::json::Value v = command_json("z-image-turbo");
        if (c.value == nullptr) {
            v.erase(c.member);
        } else {
            v[c.member] = *base::json::parse(c.value);
        }
        EXPECT_EQ(!GenReq::from_json(v).has_value(), c.refused) << c.member << " = " << (c.value ? c.value : "absent");
    }
    // The request must be a JSON object; an array is refused.
    EXPECT_FALSE(GenReq::from_json(base::json::Value::array()));
}

TEST(GenImageResult, MembersInTheirOrder) {
    const GenImageResult result{"AAAA", {"AAAA", "BBBB"}, 10, 2000, "local-sd"};
    // Compared as text, because comparing parsed values would not have to show the order of the
    // members.
    EXPECT_EQ(base::json::write(gen_image_result_json(result)),
              R"({"image":"AAAA","images":["AAAA","BBBB"],"width":10,"height":2000,"provider":"local-sd"})");
}

}  // namespace
}  // namespace qn::gen
