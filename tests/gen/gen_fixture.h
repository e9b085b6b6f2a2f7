#pragma once
// The stand-in engine with its script and the record of its starts, a
// storage root whose picture models are laid out as sparse files of the
// catalogue's sizes, the events a run sends, and the sides of a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "agg/gen_progress.h"
#include "base/base64.h"
#include "base/file_io.h"
#include "base/process.h"
#include "base/json.h"
#include "common/standin_script.h"
#include "gen/sd_run.h"
#include "models/model_catalog.h"
#include "models/models_fixture.h"

namespace qn::gen::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline fs::path standin() { return QN_SD_STANDIN; }

struct Sides {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const Sides&) const = default;
};

// The sides in a PNG file's header; none for anything else.
inline std::optional<Sides> png_sides(std::string_view bytes) {
    if (bytes.size() < 24 || !bytes.starts_with(std::string_view("\x89PNG\r\n\x1a\n", 8)) ||
        bytes.substr(12, 4) != "IHDR") {
        return std::nullopt;
    }
    auto word = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    return Sides{word(16), word(20)};
}

inline std::optional<Sides> b64_png_sides(std::string_view text) {
    auto bytes = base::base64::decode(text);
    if (!bytes) return std::nullopt;
    return png_sides(*bytes);
}

// A real PNG of the given sides, drawn by the stand-in.
inline std::string standin_png(std::uint32_t width, std::uint32_t height, const std::string& prompt = "input") {
    models::testing::StorageRoot scratch_root;
    const fs::path folder = scratch_root.dir.path();
    std::ofstream(folder / "m.gguf") << "weights";
    base::ProcessSpec spec;
    spec.program = standin().string();
    spec.args = {"--diffusion-model", "m.gguf", "-p", prompt, "-W", std::to_string(width), "-H", std::to_string(height),
                 "-o", "picture.png", "-s", "1"};
    spec.cwd = folder.string();
    spec.env_remove = {"QN_SD_STANDIN_SCRIPT"};
    auto ran = base::run(spec, std::chrono::seconds(30));
    EXPECT_TRUE(ran && ran->status.success());
    auto bytes = base::file_io::read_all(folder / "picture.png");
    return bytes ? *bytes : std::string();
}

using qn::testing::eventually;
using qn::testing::process_runs;

// The events a run sent, in order.
class Events {
public:
    agg::EventSink sink() {
        return [this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex_);
            list_.emplace_back(name, payload);
        };
    }
    std::vector<base::json::Value> payloads(std::string_view name) const {
        std::lock_guard lock(mutex_);
        std::vector<base::json::Value> out;
        for (const auto& [n, p] : list_) {
            if (n == name) out.push_back(*base::json::parse(p));
        }
        return out;
    }
    // The ladder's notes among the "gen:progress" events (the readers also
    // pass on the engine's own message lines as notes).
    std::vector<std::string> notes() const {
        std::vector<std::string> out;
        for (const auto& p : payloads(agg::kGenProgressEvent)) {
            if (p["phase"] != "note") continue;
            auto note = p["note"].get<std::string>();
            if (note.starts_with("Памяти не хватило")) out.push_back(std::move(note));
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> list_;
};

class StandInTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<models::testing::StorageRoot>();
        standin_script = std::make_unique<qn::testing::StandInScript>(
            "QN_SD_STANDIN_SCRIPT", root->dir.path() / "sd-script.json", root->dir.path() / "sd-record.jsonl");
        record_file = standin_script->record_file;
    }
    void TearDown() override {
        standin_script.reset();
        root.reset();
    }

    // What the stand-ins started from now on do; their record goes to record_file.
    void script(base::json::Value members) { standin_script->write(std::move(members)); }
    std::vector<base::json::Value> events(const std::string& kind) const { return standin_script->events(kind); }
    // The argument vectors of the starts, without the program's own name.
    std::vector<std::vector<std::string>> started_words() const {
        std::vector<std::vector<std::string>> out;
        for (const auto& start : events("start")) {
            auto argv = start["argv"].get<std::vector<std::string>>();
            out.emplace_back(argv.begin() + 1, argv.end());
        }
        return out;
    }

    // The catalogue model's folder with each of its files as a sparse file
    // of its installed size.
    fs::path lay_out(const std::string& id) const {
        const auto entry = models::model_entry(id);
        EXPECT_TRUE(entry) << id;
        if (!entry) return {};
        for (const auto& asset : entry->assets) root->put_sized(id, asset.name, asset.installed_size);
        return root->folder(id);
    }

    // A run's surroundings: the stand-in as the engine, a table of levels of
    // the test's own, no server to end.
    SdRunEnv run_env() {
        SdRunEnv env;
        env.program = [] { return std::optional<fs::path>(standin()); };
        env.free_memory = [this] { ++memory_freed; };
        env.levels = &levels;
        env.app = sent.sink();
        return env;
    }

    std::unique_ptr<models::testing::StorageRoot> root;
    std::unique_ptr<qn::testing::StandInScript> standin_script;
    fs::path record_file;
    GenVramLevels levels;
    Events sent;
    int memory_freed = 0;
};

// The files left in a folder, by name; none when it is missing.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        out.push_back(it->path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace qn::gen::testing
