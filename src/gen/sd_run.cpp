/*
 * Makes the pictures of one request in one or more engine runs. It checks the engine, the weight
 * files and the work folder, writes the input pictures, then climbs the memory-saving levels until
 * a first picture appears. Further runs at the level reached fill up the count, and the outputs
 * are read into base64 and deleted. The picture's file, not the text the engine returned, decides
 * whether the climb ends; that text is kept for the error message. The runs share one stop flag,
 * so a cancellation also holds for those still to come.
 */
#include "gen/sd_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "base/base64.h"
#include "base/file_io.h"
#include "gen/sd_command.h"
#include "storage/atomic.h"

namespace qn::gen {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCommonText = "Движок не создал картинку. Последнее, что он сказал:";
constexpr std::string_view kUnreadableText = "движок создал картинку, но её не прочесть. Последнее, что он сказал:";
// Starts with a blank because no_picture_text sets it straight after a full stop.
constexpr std::string_view kBatchHint =
    " Начните с одной картинки за раз: пачка просит памяти во столько раз больше, сколько в ней картинок.";

std::uint64_t system_ms() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned one.
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

struct ModelFiles {
    std::string diffusion;
    std::string vae;
    std::string llm;
    std::optional<std::string> vision;
};

// The three weights are required; the vision file is not, and its absence merely leaves a word out
// of the command line. The names come from the catalogue, but a link on disk can lead elsewhere,
// so the names found are resolved against the folder.
base::Result<ModelFiles> model_files(const models::ModelCatalogEntry& entry, const fs::path& folder) {
    ModelFiles files;
    const std::pair<std::string_view, std::string*> wanted[] = {
        {"diffusion_models", &files.diffusion}, {"vae", &files.vae}, {"text_encoders", &files.llm}};
    for (const auto& [word, slot] : wanted) {
        auto name = find_model_subfile(entry, word);
        if (!name) return base::fail(fmt::format("«{}»: в реестре не объявлен вес в {}", entry.label, word));
        *slot = std::move(*name);
    }
    files.vision = find_model_subfile(entry, "llm_vision");
    for (const std::string* name : {&files.diffusion, &files.vae, &files.llm, files.vision ? &*files.vision : nullptr}) {
        if (name == nullptr) continue;
        if (auto inside = inside_folder(folder, *name); !inside) {
            return base::fail(fmt::format("«{}»: файл {}", entry.label, inside.error().message));
        }
    }
    return files;
}

struct InputPicture {
    std::string name;
    std::string bytes;
};

// Every picture is decoded and bounded before the first one is written.
base::Result<std::vector<InputPicture>> input_pictures(const GenReq& req, const RunNames& names) {
    // A null pointer marks a picture that was not sent. The names must match those first_command
    // puts into the command line.
    const std::pair<const std::string*, std::string> given[] = {
        {req.base_png ? &*req.base_png : nullptr, names.base()},
        {req.mask_png ? &*req.mask_png : nullptr, names.mask()},
        {req.refs.empty() ? nullptr : &req.refs.front(), names.ref()},
    };
    std::vector<InputPicture> pictures;
    for (const auto& [text, name] : given) {
        if (text == nullptr) continue;
        auto bytes = gen_decode_b64_image(*text);
        if (!bytes) return std::unexpected(std::move(bytes.error()));
        pictures.push_back({name, std::move(*bytes)});
    }
    return pictures;
}

SdCommand first_command(const ModelFiles& files, const GenReq& req, const RunNames& names) {
    SdCommand c;
    c.diffusion_model = files.diffusion;
    c.vae = files.vae;
    c.llm = files.llm;
    c.llm_vision = files.vision;
    c.prompt = req.prompt;
    // The engine may be asked for more than the page wanted: a width of 32 becomes 64, while the
    // answer still reports 32.
    c.width = engine_side(req.width);
    c.height = engine_side(req.height);
    c.output = names.output();
    c.steps = req.steps;
    c.seed = req.seed;
    c.guidance = req.guidance;
    if (req.base_png) {
        c.base = names.base();
        c.full_strength = req.task == "fill" || req.task == "expand";
    }
    if (req.mask_png) c.mask = names.mask();
    if (!req.refs.empty()) c.ref = names.ref();
    return c;
}

std::string no_picture_text(const std::string& tail, unsigned n) {
    std::string out;
    // A run marked as stalled gets the same advice as a recognised engine error. The hint about
    // batches is added from two pictures up.
    if (classify_engine_error(tail) || tail.find(kStallMark) != std::string::npos) {
        out = fmt::format(
            "Не хватило видеопамяти: перепробованы все {} способа уместить прогон.{} Помогает меньший кадр — 1024 × "
            "1024 просит вчетверо меньше, чем 1920 × 1080.\n\n",
            kHighestLevel + 1, n >= 2 ? kBatchHint : "");
    }
    return fmt::format("{}{}\n{}", out, kCommonText, tail);
}

// The first n that can be read, in order; every output is deleted.
std::vector<std::string> take_pictures(const std::vector<fs::path>& outputs, unsigned n) {
    std::vector<std::string> pictures;
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        if (i < n) {
            // An unreadable file is skipped and no later one takes its place, so fewer than n
            // pictures may come back.
            if (auto bytes = base::file_io::read_all(outputs[i])) pictures.push_back(base::base64::encode(*bytes));
        }
        base::file_io::remove_file(outputs[i]);
    }
    return pictures;
}

}  // namespace

std::uint64_t run_stamp(std::uint64_t now_ms) {
    static std::atomic<std::uint64_t> last{0};
    std::uint64_t previous = last.load();
    for (;;) {
        // Strictly rising stamps keep the file names of two runs in this process apart: two calls
        // at 1000 get 1000 and 1001, and a clock set back does no harm.
        const std::uint64_t next = std::max(now_ms, previous + 1);
        // A failed exchange loads the current value into previous, so the next turn computes from
        // that.
        if (last.compare_exchange_weak(previous, next)) return next;
    }
}

// A count of 0 still asks for one picture.
unsigned picture_count(std::uint32_t count) { return std::clamp<std::uint32_t>(count, 1, kMostPictures); }

base::Result<GenImageResult> sd_run(const models::ModelCatalogEntry& entry, const fs::path& folder, const GenReq& req,
                                    const SdRunEnv& env) {
    const auto program = env.program ? env.program() : std::nullopt;
    if (!program) return base::fail(std::string(kNoEngineText));
    auto files = model_files(entry, folder);
    if (!files) return std::unexpected(std::move(files.error()));
    const fs::path work = folder / kRunFolder;
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return base::fail("не создать рабочую папку: " + base::os_error(ec.value()).message);
    // Every file the program writes for the engine goes under it.
    if (auto inside = inside_folder(folder, kRunFolder); !inside) {
        return base::fail("рабочая папка " + inside.error().message);
    }

    const RunNames names = run_names(run_stamp(env.clock_ms ? env.clock_ms() : system_ms()));
    auto inputs = input_pictures(req, names);
    if (!inputs) return std::unexpected(std::move(inputs.error()));
    for (const auto& picture : *inputs) {
        if (auto written = storage::atomic_write(folder / picture.name, picture.bytes); !written) {
            return std::unexpected(std::move(written.error()));
        }
    }

    const SdCommand command = first_command(*files, req, names);
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // Raises the flag at once if the stop was requested earlier.
    const std::stop_callback raise(env.stop, [stop] { stop->store(true); });
    // Comes after the checks and the input files, so a request refused by them frees nothing.
    if (env.free_memory) env.free_memory();

    const unsigned n = picture_count(req.count);
    // Widened before multiplying: 65536 × 65536 would wrap to 0 in 32 bits.
    const std::uint64_t pixels = std::uint64_t{command.width} * command.height;
    GenVramLevels& levels = env.levels != nullptr ? *env.levels : gen_vram_levels();
    std::uint8_t level = levels.get(entry.id, pixels);

    // An error from here ends the request. An engine that ran but made no picture comes back as
    // text, which lets the loop below go on.
    const auto run = [&](const SdCommand& c) -> base::Result<std::string> {
        // Tested before the engine is started, so a cancellation between two runs starts no new
        // one.
        if (stop->load()) return base::fail(std::string(kCancelledText));
        std::vector<std::string> words = sd_base_words(c);
        std::ranges::move(level_words(level), std::back_inserter(words));
        try {
            return sd_spawn_and_watch(SdRunRequest{*program, folder, std::move(words), stop, env.app, env.times});
        } catch (const std::exception& e) {
            return base::fail(fmt::format("прогон не запустился: {}", e.what()));
        }
    };

    // While no picture appears, each run keeps more out of video memory.
    const fs::path output = folder / command.output;
    // Outlives the loop for the error texts. It keeps the words of the last run in the loop, since
    // the further runs do not replace it.
    std::string tail;
    for (;;) {
        auto ran = run(command);
        if (!ran) return std::unexpected(std::move(ran.error()));
        tail = std::move(*ran);
        if (fs::exists(output, ec)) {
            // Recorded only when a picture exists. If the table gave 1 and the picture came at 3,
            // then 3 is stored and the next request of this model and size starts at 2.
            levels.put(entry.id, pixels, level);
            break;
        }
        // From level 0 this allows four runs at most.
        if (level >= kHighestLevel) break;
        ++level;
        gen_ladder_note(env.app, level, kHighestLevel);
    }

    // Each further picture of its own name and seed, at the level reached;
    // a name the engine already wrote (a batch of its own) is passed over.
    std::vector<fs::path> outputs = list_run_outputs(work, names.stem());
    // The suffix picks name and seed and skips names already taken, so it can run ahead of k. k
    // bounds the runs to n, so runs that make nothing cannot go on for ever.
    unsigned suffix = 1;
    for (unsigned k = 1; k <= n && outputs.size() < n; ++k, ++suffix) {
        while (fs::exists(folder / names.extra_output(suffix), ec)) ++suffix;
        SdCommand extra = command;
        extra.output = names.extra_output(suffix);
        // Taken from the suffix so that name and seed stay in step: with seed 100 and "_2" already
        // there, the next picture is "_3" with seed 102.
        extra.seed = extra_seed(req.seed, suffix);
        if (auto ran = run(extra); !ran) return std::unexpected(std::move(ran.error()));
        // The pictures gathered so far are the known ones, so none is added twice; one run may add
        // several.
        std::ranges::move(list_new_run_outputs(work, names.stem(), outputs), std::back_inserter(outputs));
    }
    // Each batch of additions is sorted only within itself, and the order of the whole list
    // decides which n are returned.
    std::ranges::sort(outputs);

    if (outputs.empty()) return base::fail(no_picture_text(tail, n));
    std::vector<std::string> pictures = take_pictures(outputs, n);
    if (pictures.empty()) return base::fail(fmt::format("{}\n{}", kUnreadableText, tail));
    for (const std::string& name : {names.base(), names.mask(), names.ref()}) base::file_io::remove_file(folder / name);
    // Braces evaluate from left to right, so the first picture is copied before the list is moved
    // away; the order of these two must stay.
    return GenImageResult{pictures.front(), std::move(pictures), req.width, req.height, req.provider};
}

}  // namespace qn::gen
