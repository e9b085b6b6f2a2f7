// The launch plan from video memory and the context setting, as llama_plan
// shows it and as the started server receives it; the words of the plan;
// the typed program path and the weights file.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fmt/core.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ai/llama_commands.h"
#include "llama_fixture.h"

namespace qn::ai::testing {
namespace {

struct PlanCase {
    std::uint64_t vram_mb;
    // 0 leaves the context to the memory size; any other value is brought into 512 to 131072, so
    // 511 becomes 512 and 131073 becomes 131072.
    std::uint32_t ctx_setting;
    // 99 stands for all layers and 0 for none on the card; both have their own wording.
    std::uint32_t layers;
    std::uint32_t ctx;
    // True in the rows that have video memory and a context above 4096: with 3000 MiB, 4096 gives
    // false and 4097 true, while 131072 without a card stays false.
    bool cache_q8;
    const char* words;
};

// Every row boundary of the table and the clamp of the context setting.
const std::vector<PlanCase> kPlans = {
    {0, 0, 0, 8192, false, "все слои на процессоре, контекст 8192"},
    {1, 0, 8, 8192, true, "8 слоёв на видеокарте, контекст 8192"},
    {4999, 0, 8, 8192, true, "8 слоёв на видеокарте, контекст 8192"},
    {5000, 0, 24, 8192, true, "24 слоя на видеокарте, контекст 8192"},
    {6999, 0, 24, 8192, true, "24 слоя на видеокарте, контекст 8192"},
    {7000, 0, 99, 8192, true, "все слои на видеокарте, контекст 8192"},
    {8999, 0, 99, 8192, true, "все слои на видеокарте, контекст 8192"},
    {9000, 0, 99, 16384, true, "все слои на видеокарте, контекст 16384"},
    {11999, 0, 99, 16384, true, "все слои на видеокарте, контекст 16384"},
    {12000, 0, 99, 32768, true, "все слои на видеокарте, контекст 32768"},
    {12000, 511, 99, 512, false, "все слои на видеокарте, контекст 512"},
    {12000, 512, 99, 512, false, "все слои на видеокарте, контекст 512"},
    {3000, 4096, 8, 4096, false, "8 слоёв на видеокарте, контекст 4096"},
    {3000, 4097, 8, 4097, true, "8 слоёв на видеокарте, контекст 4097"},
    {0, 131072, 0, 131072, false, "все слои на процессоре, контекст 131072"},
    {12000, 131073, 99, 131072, true, "все слои на видеокарте, контекст 131072"},
    {12000, 4000000000U, 99, 131072, true, "все слои на видеокарте, контекст 131072"},
};

// The order matters, as the list is compared element by element with the recorded arguments and is
// also joined into the expected command line.
std::vector<std::string> expected_args(const std::string& weights, std::uint16_t port, const PlanCase& c) {
    std::vector<std::string> args{"-m",   weights, "--host", "127.0.0.1", "--port", std::to_string(port), "-ngl",
                                  std::to_string(c.layers), "-c", std::to_string(c.ctx), "--jinja"};
    if (c.cache_q8) {
        args.push_back("--cache-type-k");
        args.push_back("q8_0");
    }
    return args;
}

TEST_F(LlamaTest, PlanShownAndPlanStartedAgreeForEveryRowAndClamp) {
    // Each start ends at once with a code, after recording its arguments.
    script(parse(R"({"exit_code": 3})"));
    // One state and one record file serve all the rows, so each row also starts from what the
    // failed start before it left behind.
    for (const auto& c : kPlans) {
        SCOPED_TRACE(fmt::format("{} MiB, setting {}", c.vram_mb, c.ctx_setting));
        env.vram_mb = [&c] { return c.vram_mb; };
        state->with([&](LlamaRecord& r) { r.ctx = c.ctx_setting; });
        const auto args = expected_args(weights(), port, c);
        std::string line = standin().string();
        for (const auto& a : args) line += " " + a;

        auto plan = llama_plan(*state, env, LlamaPlanArgs{standin().string(), kModelId, kWeights, port});
        ASSERT_TRUE(plan) << plan.error().message;
        EXPECT_EQ(plan->command, line);
        EXPECT_EQ(plan->words, c.words);
        EXPECT_EQ(plan->gguf, weights());
        EXPECT_EQ(plan->vram_mb, c.vram_mb);

        // The record keeps growing from row to row; the count taken here proves that this row
        // added exactly one start.
        const std::size_t before = events("start").size();
        auto started = llama_start_now(*state, env, request());
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error().message,
                  "движок завершился с кодом 3, не начав отвечать. Чаще всего это нехватка видеопамяти: уменьшите "
                  "контекст или число слоёв на карте.");
        const auto starts = events("start");
        ASSERT_EQ(starts.size(), before + 1);
        std::vector<std::string> argv = starts.back()["argv"].get<std::vector<std::string>>();
        // The first element is the program itself, which expected_args leaves out.
        argv.erase(argv.begin());
        EXPECT_EQ(argv, args);
    }
    // A failed start holds nothing and shows no plan.
    EXPECT_EQ(llama_status_json(state->with([&](LlamaRecord& r) { return llama_status_of(r, port, false); })),
              fmt::format(R"({{"running":false,"ours":false,"exe":"{}","port":{},"base_url":"http://127.0.0.1:{}",)"
                          R"("idle_min":0,"plan":"","ctx":0}})",
                          standin().string(), port, port));
}

TEST_F(LlamaTest, PlanCommandLineQuotesBlanksAndUsesThePortOrItsDefault) {
    // The blanks and quotes around the typed path are dropped first; the quotes in the result are
    // put back because the path contains a blank. With no port given, 8080 is used.
    auto plan = llama_plan(*state, env, LlamaPlanArgs{R"(  "/opt/my tools/llama-server" )", kModelId, kWeights, {}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->command, fmt::format(R"("/opt/my tools/llama-server" -m {} --host 127.0.0.1 --port 8080 -ngl 0 -c 8192 --jinja)",
                                         weights()));
    // Nothing is resolved or tested: an empty program and missing weights still plan.
    fs::remove(weights());
    // Port 0 counts as not given and also becomes 8080.
    plan = llama_plan(*state, env, LlamaPlanArgs{"", kModelId, kWeights, 0});
    ASSERT_TRUE(plan);
    // With an empty program the line starts with the blank that would have followed it.
    EXPECT_TRUE(plan->command.starts_with(" -m " + weights() + " --host 127.0.0.1 --port 8080 ")) << plan->command;

    // The file name is the one thing still checked here: a name that leads out of the model folder
    // gives an error and no plan.
    EXPECT_EQ(llama_plan(*state, env, LlamaPlanArgs{"", kModelId, "../x.gguf", {}}).error().message,
              "имя файла весов недопустимо");
}

// The last digit picks the Russian noun form, as in 1, 21 and 101, but numbers ending in 11 to 14
// take the plural whatever their last digit: 21 is "слой", 111 is "слоёв".
TEST(LlamaWords, LayerNounFollowsTheNumber) {
    const std::vector<std::pair<std::uint32_t, const char*>> cases = {
        {1, "слой"},   {21, "слой"},  {101, "слой"},  {3, "слоя"},    {24, "слоя"},   {11, "слоёв"},
        {12, "слоёв"}, {14, "слоёв"}, {111, "слоёв"}, {112, "слоёв"}, {5, "слоёв"},   {25, "слоёв"},
    };
    for (const auto& [n, noun] : cases) {
        EXPECT_EQ(llama_layers_words(n, 4096), fmt::format("{} {} на видеокарте, контекст 4096", n, noun));
    }
    // 0 and 99 are not counted in words but read as all layers on the processor or on the card.
    EXPECT_EQ(llama_layers_words(0, 512), "все слои на процессоре, контекст 512");
    EXPECT_EQ(llama_layers_words(99, 512), "все слои на видеокарте, контекст 512");
}

class LlamaPaths : public ::testing::Test {
protected:
    // Returns the full path of a small script with exactly the given permission bits. They are set
    // by chmod after the file is written, since the mode of a newly created file depends on the
    // process's umask.
    fs::path put(const fs::path& relative, unsigned mode) {
        const fs::path file = dir.path() / relative;
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "#!/bin/sh\n";
        ::chmod(file.c_str(), mode);
        return file;
    }
    net::testing::TempDir dir;
};

TEST_F(LlamaPaths, CheckTellsWhatATypedPathNames) {
    // Lies three folders below the one that is typed, so the check has to search downwards to find
    // it.
    const fs::path in_bin = put("unpacked/build/bin/llama-server", 0755);
    const fs::path other = put("server", 0755);
    // Has the right name but no execute bit, which must give its own message and not "nothing
    // found".
    const fs::path locked = put("locked/llama-server", 0644);
    // Upper case and a suffix after the name are still accepted.
    const fs::path named = put("LLAMA-SERVER-cuda", 0755);
    fs::create_directories(dir.path() / "empty");
    const std::string d = dir.path().string();
    // 401 bytes with the slash, one over the limit; cut to 400 at the end of the test, it counts
    // as a path again.
    const std::string long_path = "/" + std::string(400, 'a');

    struct Case {
        std::string typed;
        LlamaPathCheck expected;
    };
    // A default result means the text is not taken for a path at all: blank, too long, with a line
    // break, relative, or the bare root. Once it counts as a path, is_path stays true and either
    // exe or error is filled, so a missing file is an error about a path and not a rejected text.
    const std::vector<Case> cases = {
        {"", {}},
        {"   ", {}},
        {long_path, {}},
        {"/tmp/llama\n-server", {}},
        {"llama/llama-server", {}},
        {"/", {}},
        {d + "/unpacked", {true, in_bin.string(), ""}},
        {" \"" + d + "/unpacked\" ", {true, in_bin.string(), ""}},
        {named.string(), {true, named.string(), ""}},
        {d + "/empty",
         {true, "",
          "папка " + d +
              "/empty есть, а llama-server в ней нет. Загляните внутрь: у архивов llama.cpp файлы часто лежат ещё в "
              "одной папке."}},
        {other.string(), {true, "", other.string() + " — это файл, но не llama-server"}},
        {d + "/locked",
         {true, "", "файл " + locked.string() + " есть, но запускать его нельзя: у него нет права на выполнение (chmod +x)"}},
        {d + "/missing", {true, "", "по пути " + d + "/missing ничего нет — проверьте, туда ли распакован архив"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const LlamaPathCheck got = llama_check_path(c.typed);
        EXPECT_EQ(got.is_path, c.expected.is_path);
        EXPECT_EQ(got.exe, c.expected.exe);
        EXPECT_EQ(got.error, c.expected.error);
    }
    // 400 bytes still count as a path.
    EXPECT_TRUE(llama_check_path(long_path.substr(0, 400)).is_path);
}

TEST_F(LlamaPaths, WeightsFileStaysInsideTheModelFolder) {
    models::testing::StorageRoot root;
    // Separators of both kinds are refused, and so are two dots in the middle of a name, as in
    // "a..b.gguf".
    for (const char* bad : {"a..b.gguf", "../x.gguf", "sub/x.gguf", "sub\\x.gguf", ".."}) {
        EXPECT_EQ(llm_weights_file(storage::storage_env(), "m", bad).error().message, "имя файла весов недопустимо")
            << bad;
    }
    // No weights file was put there, so the result rests on the root, the model id and the name.
    EXPECT_EQ(*llm_weights_file(storage::storage_env(), "qwen3-8b", "q.gguf"),
              (root.files() / "_models" / "qwen3-8b" / "q.gguf").string());
}

TEST(LlamaWeights, NoStorageRootIsNamed) {
    storage::StorageEnv env;
    // Without a settings folder there is nowhere to read the storage root from, and the error must
    // say so before any path is built.
    env.settings_dir = [] { return std::optional<fs::path>(); };
    EXPECT_EQ(llm_weights_file(env, "m", "q.gguf").error().message, "storage root not set");
}

TEST_F(LlamaTest, SetPathTrimsAndNullsReadAsNone) {
    // Blanks go first, then the quotes at both ends, including the doubled one at the close; the
    // quotes inside the path stay.
    llama_set_path(*state, LlamaSetPathArgs{std::string(" \t\"/opt/llama \"quoted\" dir\"\" "), 15, 4096});
    state->with([](LlamaRecord& r) {
        EXPECT_EQ(r.exe, fs::path("/opt/llama \"quoted\" dir"));
        EXPECT_EQ(r.idle_min, 15U);
        EXPECT_EQ(r.ctx, 4096U);
    });
    // Quotes around nothing leave an empty text, which is stored as no program; numbers without a
    // value are stored as 0.
    llama_set_path(*state, LlamaSetPathArgs{std::string(" \"\" "), std::nullopt, std::nullopt});
    state->with([](LlamaRecord& r) {
        EXPECT_FALSE(r.exe);
        EXPECT_EQ(r.idle_min, 0U);
        EXPECT_EQ(r.ctx, 0U);
    });
    // Stores a path first, so that the next call has something to clear.
    llama_set_path(*state, LlamaSetPathArgs{"/x/llama-server", 1, 1});
    llama_set_path(*state, LlamaSetPathArgs{std::nullopt, 1, 1});
    state->with([](LlamaRecord& r) { EXPECT_FALSE(r.exe); });
}

}  // namespace
}  // namespace qn::ai::testing
