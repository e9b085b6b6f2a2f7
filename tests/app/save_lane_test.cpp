// Saves of the main document through the real command table: several asked
// for in a row land in the order asked, and the last one stays on disk.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"
#include "storage/env.h"
#include "storage/sync.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

class DocumentSaves : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("qn-save-lane-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root);
        fs::create_directories(base / "config");
        std::ofstream(base / "config" / "config.json") << json{{"storage_root", root.string()}}.dump();
        saved_env = storage::storage_env();
        storage::storage_env().settings_dir = [this] { return std::optional<fs::path>(base / "config"); };
        states.put(std::make_shared<storage::SyncState>());
    }
    void TearDown() override {
        storage::storage_env() = saved_env;
        fs::remove_all(base);
    }

    std::string on_disk() const {
        std::ifstream in(root / "kestrix.json", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path base;
    fs::path root;
    storage::StorageEnv saved_env;
    base::Runtime runtime{base::Runtime::Options{4, 4}};
    SharedStates states;
};

// The earlier saves are the larger ones: on a pool of workers they would
// finish after the later ones and be left on disk.
TEST_F(DocumentSaves, SavesInARowLandInOrderAndTheLastStays) {
    constexpr int count = 6;
    std::mutex lock;
    std::condition_variable all;
    std::vector<int> answered;
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i) {
        const std::string filler((count - i) * (1 << 20), 'a' + i);
        texts.push_back(json{{"schemaVersion", 19}, {"save", i}, {"filler", filler}}.dump());
    }
    for (int i = 0; i < count; ++i) {
        platform::CommandRequest request;
        request.name = "write_kestrix_json";
        request.args_json = json{{"json", texts[i]}}.dump();
        dispatch_command(
            command_table(false), std::move(request),
            [&, i](platform::CommandReply reply) {
                EXPECT_TRUE(reply.ok) << reply.json;
                // What is on disk when a save answers is that save or a later one.
                const std::string disk = on_disk();
                const auto saved = json::parse(disk, nullptr, false);
                EXPECT_TRUE(!saved.is_discarded() && saved["save"].get<int>() >= i) << i;
                std::lock_guard guard(lock);
                answered.push_back(i);
                all.notify_all();
            },
            runtime, states);
    }
    std::unique_lock guard(lock);
    ASSERT_TRUE(all.wait_for(guard, 60s, [&] { return answered.size() == count; }));
    EXPECT_EQ(answered, (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(on_disk(), texts.back());
}

}  // namespace
}  // namespace qn::app
