// One local generation with the stand-in engine as a real child: the
// command line it receives, the climb through the memory-saving levels,
// several pictures, the answers when no picture appears, the files left in
// the work folder, and what outside input cannot change.
#include <gtest/gtest.h>

#include <set>

#include "ai/engine_pids.h"
#include "gen/gen_fixture.h"
#include "gen/sd_command.h"
#include "gen/sd_run.h"

namespace qn::gen {
namespace {

using namespace testing;
using Words = std::vector<std::string>;

// Looked up anywhere in the answer, not just at its start, because the memory text comes before it
// when memory is blamed.
constexpr std::string_view kCommon = "Движок не создал картинку. Последнее, что он сказал:\n";
// The 4 ways are levels 0 to 3, so this text has to change together with the number of levels.
constexpr std::string_view kMemory = "Не хватило видеопамяти: перепробованы все 4 способа уместить прогон.";

// Steps, guidance, seed, count and pictures keep their defaults, so a test sets just what it
// checks. The default side of 64 is the smallest one that reaches the command line unchanged.
GenReq request(const std::string& model, std::uint32_t width = 64, std::uint32_t height = 64) {
    GenReq req;
    req.provider = "local-sd";
    req.kind = "local";
    req.model_id = model;
    req.task = "generate";
    req.prompt = "a lighthouse at dusk";
    req.width = width;
    req.height = height;
    return req;
}

// Joins the fixture's pieces into one call of sd_run: the registry entry, the laid-out model
// folder and an environment that a test may alter first. What the engine did is then read back
// from the record file, so a test with several runs removes that file between them.
class SdRun : public StandInTest {
protected:
    // The model folder is laid out again on each call, before sd_run sees it. A test that has to
    // change the folder by hand therefore calls sd_run itself.
    base::Result<GenImageResult> run(const GenReq& req, const SdRunEnv& env) {
        const auto entry = models::model_entry(req.model_id);
        EXPECT_TRUE(entry) << req.model_id;
        return sd_run(*entry, lay_out(req.model_id), req, env);
    }
    base::Result<GenImageResult> run(const GenReq& req) { return run(req, run_env()); }

    fs::path work(const std::string& model) const { return root->folder(model) / "_run"; }

    // The stamp the first start was given, read from its output word.
    std::string stamp() const {
        // The first start is enough, since extra runs of the same request reuse its stamp and add
        // _2 or _3. Before any start the stamp is empty.
        const auto starts = started_words();
        if (starts.empty()) return "";
        const auto o = std::ranges::find(starts.front(), "-o");
        std::string name = o + 1 < starts.front().end() ? *(o + 1) : "";
        // Cuts the 9 characters of the prefix and the 4 of the extension. For "_run/out-17.png"
        // that is 15 - 13 = 2 characters from position 9, giving "17".
        return name.substr(std::string("_run/out-").size(), name.size() - std::string("_run/out-.png").size());
    }
};

// The whole list of words is compared, so an added, missing or moved option fails the test. The
// three requests differ in task, pictures and numbers, to show which options appear when a value
// is set and which are left out.
TEST_F(SdRun, TheEngineReceivesTheCommandLineOfEachModelAndInput) {
    const std::string picture = base::base64::encode(standin_png(8, 8));
    struct Case {
        const char* what;
        GenReq req;
        // The words after the three model files, "@" standing for the stamp.
        Words expected;
        // In the order diffusion model, VAE, text encoder, because the loop below pairs them with
        // their options by index. The paths are relative to the model folder.
        Words files;
    };
    // The width of 10 is raised to 64 on the command line while the height of 2000 passes as it
    // is.
    GenReq plain = request("z-image-turbo", 10, 2000);
    GenReq edit = request("qwen-edit-inpaint");
    // An expansion redraws at strength 1.00, whereas the edit task further down gets 0.75 from the
    // same kind of base picture.
    edit.task = "expand";
    edit.steps = 8;
    edit.guidance = 3.5;
    edit.seed = 7;
    edit.base_png = picture;
    edit.mask_png = "data:image/png;base64," + picture;
    // One reference reaches the command line. The second would fail to decode if it were touched,
    // so a successful run proves that the rest are skipped.
    edit.refs = {picture, "not base64 but never read", "ignored"};
    GenReq redraw = request("qwen-image-2512");
    redraw.task = "edit";
    redraw.guidance = 0.004;  // written as 0.00, still above 0
    redraw.base_png = picture;
    // An unset seed is still written, as -1, while unset steps and guidance leave their options
    // out. Guidance is tested before it is rounded to two decimals, which is why 0.004 yields an
    // option that reads 0.00.
    const Case cases[] = {
        {"text only, sides below 64 raised",
         plain,
         {"-p", plain.prompt, "-W", "64", "-H", "2000", "-o", "_run/out-@.png", "--diffusion-fa", "-v", "-s", "-1"},
         {"diffusion_models/z-image-turbo-Q8_0.gguf", "vae/ae.safetensors",
          "text_encoders/Qwen3-4B-Instruct-2507-Q4_K_M.gguf"}},
        {"base, mask and the first reference of an expansion",
         edit,
         {"-p", edit.prompt, "-W", "64", "-H", "64", "-o", "_run/out-@.png", "--diffusion-fa", "-v", "--llm_vision",
          "llm_vision/mmproj-F16.gguf", "--steps", "8", "-s", "7", "--cfg-scale", "3.50", "-i", "_run/base-@.png",
          "--strength", "1.00", "--mask", "_run/mask-@.png", "-r", "_run/ref-@.png"},
         {"diffusion_models/qwen-image-edit-2511-Q4_K_M.gguf", "vae/qwen_image_vae.safetensors",
          "text_encoders/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf"}},
        {"a base redrawn in part",
         redraw,
         {"-p", redraw.prompt, "-W", "64", "-H", "64", "-o", "_run/out-@.png", "--diffusion-fa", "-v", "-s", "-1",
          "--cfg-scale", "0.00", "-i", "_run/base-@.png", "--strength", "0.75"},
         {"diffusion_models/qwen-image-2512-Q4_K_M.gguf", "vae/qwen_image_vae.safetensors",
          "text_encoders/Qwen2.5-VL-7B-Instruct-Q4_K_M.gguf"}},
    };
    for (const auto& c : cases) {
        // The record file gathers starts across runs. Without this, the count of one start and the
        // stamp, which is read from the first entry, would belong to an earlier case.
        fs::remove(record_file);
        auto answer = run(c.req);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
        const auto starts = started_words();
        ASSERT_EQ(starts.size(), 1U) << c.what;
        Words expected{"--diffusion-model", c.files[0], "--vae", c.files[1], "--llm", c.files[2]};
        for (std::string word : c.expected) {
            // The stamp is known only after the run, so it is filled in here. One replacement per
            // word is enough, as no expected word holds two.
            if (const auto at = word.find('@'); at != std::string::npos) word.replace(at, 1, stamp());
            expected.push_back(word);
        }
        EXPECT_EQ(starts.front(), expected) << c.what;
        // The relative model and _run paths resolve against this folder. The expected side is made
        // canonical because a process sees its working directory with links resolved.
        EXPECT_EQ(events("start").front()["cwd"], fs::canonical(root->folder(c.req.model_id)).string()) << c.what;
        // The answer repeats the sides that were asked for: the first case reports a width of 10
        // although the engine was told 64.
        EXPECT_EQ(answer->width, c.req.width) << c.what;
        EXPECT_EQ(answer->height, c.req.height) << c.what;
    }
    // One release of memory for each of the three runs above.
    EXPECT_EQ(memory_freed, 3);
}

// The base picture makes the run write an input file too, so the empty work folder at the end
// covers inputs as well as the output.
TEST_F(SdRun, APictureComesBackWithItsSizeAndProgressAndNothingIsLeftBehind) {
    GenReq req = request("z-image-turbo", 256, 256);
    req.base_png = base::base64::encode(standin_png(16, 16));
    auto answer = run(req);
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(b64_png_sides(answer->image), (Sides{256, 256}));
    EXPECT_EQ(answer->images, Words{answer->image});
    EXPECT_EQ(answer->provider, "local-sd");
    EXPECT_TRUE(names_in(work("z-image-turbo")).empty());
    EXPECT_FALSE(sent.payloads(agg::kGenProgressEvent).empty());
    EXPECT_TRUE(sent.notes().empty());
    // A picture at level 0 leaves the start at 0, so the next run at this size also begins without
    // memory-saving words.
    EXPECT_EQ(levels.get("z-image-turbo", 256 * 256), 0);
    EXPECT_TRUE(ai::engine_pids().empty());
}

// Covers the ways to reach a count: one picture per start, a batch that falls short, a batch that
// is complete and one that exceeds the limit.
TEST_F(SdRun, ThreePicturesAreThreeDifferentOnesFromExtraRunsOrOneBatch) {
    GenReq req = request("z-image-turbo", 64, 64);
    req.count = 3;
    req.seed = 5;
    auto extra = run(req);
    ASSERT_TRUE(extra) << extra.error().message;
    EXPECT_EQ(extra->images.size(), 3U);
    // A set drops equal pictures, so a size of 3 shows that no run handed back the picture of
    // another.
    EXPECT_EQ(std::set<std::string>(extra->images.begin(), extra->images.end()).size(), 3U);
    const auto starts = started_words();
    ASSERT_EQ(starts.size(), 3U);
    auto word_after = [](const Words& words, std::string_view option) {
        // The option must be present and have a word after it, since the result of the search is
        // used unchecked.
        return *(std::ranges::find(words, option) + 1);
    };
    // Extra runs keep the first run's stem and add a number, so their files are still found as
    // outputs of the same request.
    EXPECT_EQ(word_after(starts[1], "-o"), "_run/out-" + stamp() + "_2.png");
    EXPECT_EQ(word_after(starts[2], "-o"), "_run/out-" + stamp() + "_3.png");
    // A given seed rises by one with each extra run, from 5 to 7. Repeating the seed would ask for
    // the same picture again.
    EXPECT_EQ((Words{word_after(starts[0], "-s"), word_after(starts[1], "-s"), word_after(starts[2], "-s")}),
              (Words{"5", "6", "7"}));
    EXPECT_TRUE(names_in(work("z-image-turbo")).empty());

    // A run after an engine's own batch of two takes the next free name.
    fs::remove(record_file);
    // The first start leaves two of the three pictures, so one more start is due. It takes _3
    // because _2 already belongs to the batch.
    script({{"batch", 2}});
    auto after_batch = run(req);
    ASSERT_TRUE(after_batch) << after_batch.error().message;
    EXPECT_EQ(std::set<std::string>(after_batch->images.begin(), after_batch->images.end()).size(), 3U);
    ASSERT_EQ(started_words().size(), 2U);
    EXPECT_EQ(word_after(started_words()[1], "-o"), "_run/out-" + stamp() + "_3.png");

    // An engine that writes the whole batch at once is not run again; a
    // count above 8 is held to 8.
    fs::remove(record_file);
    script({{"batch", 3}});
    auto batch = run(req);
    ASSERT_TRUE(batch) << batch.error().message;
    EXPECT_EQ(batch->images.size(), 3U);
    EXPECT_EQ(started_words().size(), 1U);
    script({{"batch", 12}});
    // The engine writes 12 pictures and 8 come back. The empty work folder shows that the 4
    // surplus files are removed too.
    req.count = 20;
    auto many = run(req);
    ASSERT_TRUE(many) << many.error().message;
    EXPECT_EQ(many->images.size(), 8U);
    EXPECT_TRUE(names_in(work("z-image-turbo")).empty());
}

TEST_F(SdRun, TheLadderClimbsFromTheStartLevelAndRecordsWhereAPictureAppeared) {
    const std::uint64_t pixels = 1024 * 1024;
    struct Case {
        const char* what;
        // A recorded 2 makes the run start at 1, one below, so levels 1, 2 and 3 are tried. The
        // start level sends no note; the two steps up send one each.
        std::optional<std::uint8_t> known;  // recorded before the run
        std::vector<int> tried;
        Words notes;
    };
    const Case cases[] = {
        {"nothing known", std::nullopt, {0, 1, 2, 3},
         {"Памяти не хватило — способ 2 из 4: веса в оперативной памяти",
          "Памяти не хватило — способ 3 из 4: плюс разбор латента кусками",
          "Памяти не хватило — способ 4 из 4: расстановку выбирает движок"}},
        {"level 2 worked before", 2, {1, 2, 3},
         {"Памяти не хватило — способ 3 из 4: плюс разбор латента кусками",
          "Памяти не хватило — способ 4 из 4: расстановку выбирает движок"}},
    };
    script({{"min_level", 3}});
    for (const auto& c : cases) {
        // A fresh table per case, or the level 3 recorded by the first case would move the start
        // of the second. The environment holds its address, so it has to outlive the run.
        GenVramLevels table;
        if (c.known) table.put("z-image-turbo", pixels, *c.known);
        Events notes;
        SdRunEnv env = run_env();
        env.levels = &table;
        env.app = notes.sink();
        fs::remove(record_file);
        auto answer = run(request("z-image-turbo", 1024, 1024), env);
        ASSERT_TRUE(answer) << c.what << ": " << answer.error().message;
        std::vector<int> tried;
        for (const auto& words : started_words()) {
            const bool offload = std::ranges::count(words, "--offload-to-cpu") == 1;
            const bool tiling = std::ranges::count(words, "--vae-tiling") == 1;
            const auto fit = std::ranges::search(words, Words{"--auto-fit", "--backend", "te=cpu,vae=cpu"});
            // A failed search gives an empty range at the end of the words, hence a distance of 0.
            // When the three words are found, a distance of 3 means that nothing follows them.
            EXPECT_EQ(words.end() - fit.begin(), fit.empty() ? 0 : 3) << c.what << ": the level's words come last";
            // Checked from the highest level down, because a level repeats the words of those
            // below it: a level 2 line also holds --offload-to-cpu.
            tried.push_back(!fit.empty() ? 3 : tiling ? 2 : offload ? 1 : 0);
        }
        EXPECT_EQ(tried, c.tried) << c.what;
        EXPECT_EQ(notes.notes(), c.notes) << c.what;
        // Level 3 is now the best at 1 megapixel: the next run starts at 2.
        EXPECT_EQ(table.get("z-image-turbo", pixels), 2) << c.what;
    }
}

// Even a plain error exit climbs through the levels. The cause changes the wording of the answer,
// not the number of starts, and the answer quotes the end of the engine's output in either case.
TEST_F(SdRun, WithoutAPictureTheTailDecidesTheTextAndTheInputsStay) {
    struct Case {
        const char* what;
        base::json::Value script;
        bool memory;
        std::string_view in_tail;
        // Also sets the number of extra runs after the four levels, as no picture ever appears: 4
        // + 1 = 5 starts for one picture, 4 + 2 = 6 for two.
        std::uint32_t count = 1;
    };
    // Silence counts as a memory failure although the engine printed no such marker: the stall
    // line in the tail is enough.
    const Case cases[] = {
        {"an error exit", {{"fail", 3}}, false, "generate failed"},
        {"the device memory ran out", {{"min_level", 9}}, true, "Device memory allocation of size"},
        {"a batch that ran out", {{"min_level", 9}}, true, "allocation", 2},
        {"out of memory, then a hang", {{"oom_hang", true}}, true, "ErrorOutOfDeviceMemory"},
        {"silence", {{"silent", true}}, true, kStallMark},
    };
    for (const auto& c : cases) {
        script(c.script);
        fs::remove(record_file);
        GenReq req = request("z-image-turbo");
        req.count = c.count;
        req.base_png = base::base64::encode(standin_png(8, 8));
        req.mask_png = req.base_png;
        SdRunEnv env = run_env();
        // Both bounds apply to each start. Five silent starts at 300 ms wait about 1.5 seconds in
        // all, so the short values keep the climb quick.
        env.times.fatal_grace = 200ms;
        env.times.silence = 300ms;
        auto answer = run(req, env);
        ASSERT_FALSE(answer) << c.what;
        const std::string& text = answer.error().message;
        // Four levels, then one extra run at the highest.
        EXPECT_EQ(started_words().size(), 4U + c.count) << c.what;
        EXPECT_EQ(text.starts_with(kMemory), c.memory) << c.what << ": " << text;
        // The advice to begin with one picture makes sense just for a request of several, so it
        // must be absent when the count is 1.
        EXPECT_EQ(text.find(" Начните с одной картинки за раз") != std::string::npos, c.count > 1) << c.what;
        EXPECT_NE(text.find(kCommon), std::string::npos) << c.what << ": " << text;
        EXPECT_NE(text.find(c.in_tail), std::string::npos) << c.what << ": " << text;
        const std::string s = stamp();
        // Inputs are kept after a failure, unlike after a success, and no output file is expected
        // beside them.
        EXPECT_EQ(names_in(work("z-image-turbo")), (Words{"base-" + s + ".png", "mask-" + s + ".png"})) << c.what;
        // The next case gets its own stamp, so files left here would show up as extra names in its
        // listing.
        for (const auto& entry : fs::directory_iterator(work("z-image-turbo"))) fs::remove(entry.path());
    }
    EXPECT_TRUE(ai::engine_pids().empty());
}

// The prompt travels as one argument and is not split at spaces. If it were, its -o would name a
// second output outside the model folder and --help would become an option.
TEST_F(SdRun, APromptThatLooksLikeOptionsStaysOnePromptWord) {
    const fs::path outside = root->dir.path() / "outside.png";
    GenReq req = request("z-image-turbo");
    req.prompt = "-o " + outside.string() + " --help";
    auto answer = run(req);
    ASSERT_TRUE(answer) << answer.error().message;
    const auto starts = started_words();
    ASSERT_EQ(starts.size(), 1U);
    const auto p = std::ranges::find(starts.front(), "-p");
    ASSERT_NE(p, starts.front().end());
    EXPECT_EQ(*(p + 1), req.prompt);
    // Whole words are counted, so the -o inside the prompt does not match and the run's own option
    // remains the single one.
    EXPECT_EQ(std::ranges::count(starts.front(), "-o"), 1);
    EXPECT_FALSE(fs::exists(outside));
    EXPECT_TRUE(names_in(work("z-image-turbo")).empty());
}

// The engine lookup, the model's declared weights and the decoding of pictures all come before the
// first start and before the first file is written.
TEST_F(SdRun, PreparationFailuresAnswerBeforeAnyEngineStarts) {
    const std::string picture = base::base64::encode(standin_png(8, 8));
    struct Case {
        const char* what;
        std::string model;
        // Applied to a ready request and environment just before the run, so a case states its one
        // deviation from a run that would succeed.
        std::function<void(GenReq&, SdRunEnv&)> change;
        std::string text;
    };
    const Case cases[] = {
        {"no engine installed", "z-image-turbo", [](GenReq&, SdRunEnv& env) { env.program = [] { return std::optional<fs::path>(); }; },
         std::string(kNoEngineText)},
        {"a model without diffusion weights", "birefnet-general", [](GenReq&, SdRunEnv&) {},
         "«Удаление фона — BiRefNet (общая)»: в реестре не объявлен вес в diffusion_models"},
        {"a base that is no base64", "z-image-turbo", [](GenReq& r, SdRunEnv&) { r.base_png = "data:image/png;base64,@@@"; },
         "картинка не читается как base64: "},
        {"a good base and a bad reference", "z-image-turbo",
         [&](GenReq& r, SdRunEnv&) {
             // The base decodes, while the reference has no comma and fails as base64. An
             // implementation that wrote the base before decoding the reference would leave a file
             // in the work folder.
             r.base_png = picture;
             r.refs = {"data:no comma " + picture};
         },
         "картинка не читается как base64: "},
    };
    for (const auto& c : cases) {
        GenReq req = request(c.model);
        SdRunEnv env = run_env();
        c.change(req, env);
        auto answer = run(req, env);
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().message.starts_with(c.text)) << c.what << ": " << answer.error().message;
        EXPECT_TRUE(started_words().empty()) << c.what;
        EXPECT_TRUE(names_in(work(c.model)).empty()) << c.what << ": nothing written before every picture decoded";
    }
    // Memory is not released for a run that fails in preparation; that step comes later.
    EXPECT_EQ(memory_freed, 0);
}

// A path inside the model folder may still be a link that leads elsewhere. Both the weight files
// and the work folder are judged by where they really lie.
TEST_F(SdRun, FilesThatLeadOutOfTheModelFolderAreRefused) {
    const fs::path elsewhere = root->dir.path() / "elsewhere";
    fs::create_directories(elsewhere);
    struct Case {
        const char* what;
        std::function<void(const fs::path& folder)> lay;
        std::string text;
    };
    const Case cases[] = {
        {"a weight file linked out",
         [&](const fs::path& folder) {
             // The link keeps the expected name and its target exists, so the refusal comes from
             // the location and not from a missing file.
             fs::remove(folder / "vae/ae.safetensors");
             std::ofstream(elsewhere / "ae.safetensors") << "weights";
             fs::create_symlink(elsewhere / "ae.safetensors", folder / "vae/ae.safetensors");
         },
         "«Z-Image Turbo»: файл «vae/ae.safetensors» лежит вне папки модели"},
        {"the work folder linked out",
         [&](const fs::path& folder) {
             // This file lets both cases expect the same listing of the outside folder. A base
             // picture written through the linked _run would appear as a second name.
             std::ofstream(elsewhere / "ae.safetensors") << "weights";
             fs::create_directory_symlink(elsewhere, folder / "_run");
         },
         "рабочая папка «_run» лежит вне папки модели"},
    };
    for (const auto& c : cases) {
        const fs::path folder = lay_out("z-image-turbo");
        c.lay(folder);
        const auto entry = models::model_entry("z-image-turbo");
        GenReq req = request("z-image-turbo");
        req.base_png = base::base64::encode(standin_png(8, 8));
        // Called directly because run() would lay the folder out again after the links were made.
        auto answer = sd_run(*entry, folder, req, run_env());
        ASSERT_FALSE(answer) << c.what;
        EXPECT_TRUE(answer.error().message.starts_with(c.text)) << c.what << ": " << answer.error().message;
        EXPECT_TRUE(started_words().empty()) << c.what;
        EXPECT_EQ(names_in(elsewhere), Words{"ae.safetensors"}) << c.what;
        // Removing the folder deletes the links but not what they point to, so the outside file is
        // removed separately before the next case writes it again.
        fs::remove_all(folder);
        fs::remove(elsewhere / "ae.safetensors");
    }
}

// Bare base64, the data: form and text with surrounding blanks must give identical bytes. The
// refusals differ by stage: size of the text, base64, picture format, then sides.
TEST(SdCommand, PicturesDecodeFromBothFormsWithinTheirBounds) {
    const std::string png = standin_png(8, 8);
    const std::string text = base::base64::encode(png);
    EXPECT_EQ(gen_decode_b64_image(text), png);
    EXPECT_EQ(gen_decode_b64_image("data:image/png;base64," + text), png);
    EXPECT_EQ(gen_decode_b64_image("  " + text + "\n"), png);
    struct Refused {
        const char* what;
        std::string text;
        std::string_view begins;
    };
    // The last text is valid base64 of 89,478,492 characters, which decode to 67,108,869 bytes, 5
    // above 64 MiB. Its size is therefore the reason for the refusal, not its alphabet or padding.
    const Refused refused[] = {
        {"data: without a comma is decoded whole", "data:" + text, "картинка не читается как base64: "},
        {"missing padding", text.substr(0, text.size() - 1), "картинка не читается как base64: "},
        {"bytes that are no picture", base::base64::encode("plain text, not a picture"), "картинка не читается: "},
        {"a side above 8192", base::base64::encode(standin_png(8193, 1)), "картинка 8193 × 1 больше 8192"},
        {"more than 64 MiB of text", std::string((std::size_t{64} << 20) / 3 * 4 + 8, 'A'), "картинка больше 64 МиБ"},
    };
    for (const auto& r : refused) {
        auto got = gen_decode_b64_image(r.text);
        ASSERT_FALSE(got) << r.what;
        EXPECT_TRUE(got.error().message.starts_with(r.begins)) << r.what << ": " << got.error().message;
    }
}

// An output has the stem alone or followed by an underscore, and a png extension in any letter
// case. So out-17x.png is left out, as is a folder whose name would fit.
TEST(SdCommand, OutputsAreThePngsOfTheRunsStemInPathOrder) {
    net::testing::TempDir dir;
    for (const char* name : {"out-17_2.png", "out-17.PNG", "out-17x.png", "out-17.jpg", "out-18.png", "base-17.png",
                             "out-17_b.Png"}) {
        std::ofstream(dir.path() / name) << "x";
    }
    fs::create_directory(dir.path() / "out-17_dir.png");
    auto names = [](const std::vector<fs::path>& paths) {
        Words out;
        for (const auto& p : paths) out.push_back(p.filename().string());
        return out;
    };
    const auto all = list_run_outputs(dir.path(), "out-17");
    // The dot sorts before the underscore in ASCII, so the unnumbered picture comes first and the
    // numbered ones follow.
    EXPECT_EQ(names(all), (Words{"out-17.PNG", "out-17_2.png", "out-17_b.Png"}));
    // The files already known are passed in and the rest come back. Here the first and third are
    // known, which leaves the middle one.
    EXPECT_EQ(names(list_new_run_outputs(dir.path(), "out-17", {all[0], all[2]})), Words{"out-17_2.png"});
    // A folder that does not exist gives an empty list, so callers need no check of their own.
    EXPECT_TRUE(list_run_outputs(dir.path() / "missing", "out-17").empty());
}

}  // namespace
}  // namespace qn::gen
