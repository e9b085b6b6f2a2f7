#pragma once
// A storage root with one weights file, the stand-in server with its script
// and its record of what it was started with and asked, a port nobody else
// uses, and short bounds for the server's waits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ai/llama_server.h"
#include "ai/llama_state.h"
#include "base/json.h"
#include "common/file_bytes.h"
#include "common/standin_script.h"
#include "fakes/fake_service.h"
#include "models/models_fixture.h"
#include "test_json.h"

namespace qn::ai::testing {

namespace fs = std::filesystem;

inline const char* kModelId = "e2e-llm";
inline const char* kWeights = "model-q4.gguf";

using qn::testing::eventually;
using qn::testing::process_runs;

class LlamaTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<models::testing::StorageRoot>();
        root->put(kModelId, kWeights, "GGUF stand-in weights");
        standin_script = std::make_unique<qn::testing::StandInScript>(
            "QN_LLAMA_STANDIN_SCRIPT", root->dir.path() / "standin-script.json", root->dir.path() / "standin-record.jsonl");
        port = static_cast<std::uint16_t>(fakes::closed_port());
        env.timing.ping = std::chrono::milliseconds(1000);
        env.timing.poll = std::chrono::milliseconds(40);
        env.timing.ready_bound = std::chrono::seconds(20);
        env.timing.term_grace = std::chrono::seconds(2);
        env.timing.kill_grace = std::chrono::seconds(2);
        state = std::make_unique<LlamaState>();
    }
    void TearDown() override {
        state.reset();
        standin_script.reset();
        root.reset();
    }

    // What the stand-in started next does; its record goes to the script's record file.
    void script(base::json::Value members) { standin_script->write(std::move(members)); }
    std::vector<base::json::Value> events(const std::string& kind) const { return standin_script->events(kind); }

    static fs::path standin() { return QN_LLAMA_STANDIN; }
    std::string weights() const { return (root->folder(kModelId) / kWeights).string(); }

    LlamaStartRequest request() const {
        LlamaStartRequest r;
        r.exe = standin().string();
        r.model_id = kModelId;
        r.file = kWeights;
        r.port = port;
        return r;
    }

    std::string base_url() const { return llama_base_url(port); }

    // The pid of the held child; 0 when none is held.
    int held_pid() {
        return state->with([](LlamaRecord& r) { return r.child ? r.child->pid() : 0; });
    }

    // No child, so nothing counts as ours and no plan is shown.
    void expect_nothing_held() {
        state->with([](LlamaRecord& r) {
            EXPECT_FALSE(r.child);
            EXPECT_FALSE(r.ours);
            EXPECT_EQ(r.plan, "");
        });
    }

    std::unique_ptr<models::testing::StorageRoot> root;
    std::unique_ptr<qn::testing::StandInScript> standin_script;
    std::uint16_t port = 0;
    LlamaEnv env;
    std::unique_ptr<LlamaState> state;
};

}  // namespace qn::ai::testing
