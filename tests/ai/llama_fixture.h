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
#include "fakes/fake_service.h"
#include "models/models_fixture.h"
#include "test_json.h"

namespace qn::ai::testing {

namespace fs = std::filesystem;

inline const char* kModelId = "e2e-llm";
inline const char* kWeights = "model-q4.gguf";

// A process that still runs (an ended one that nobody reaped yet counts as ended).
inline bool process_runs(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Polls `check` until it holds or `bound` passes; a state wait, not a pause.
template <class F>
bool eventually(F check, std::chrono::milliseconds bound = std::chrono::seconds(10)) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

class LlamaTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = std::make_unique<models::testing::StorageRoot>();
        root->put(kModelId, kWeights, "GGUF stand-in weights");
        script_file = root->dir.path() / "standin-script.json";
        record_file = root->dir.path() / "standin-record.jsonl";
        ::setenv("QN_LLAMA_STANDIN_SCRIPT", script_file.c_str(), 1);
        script(base::json::Value::object());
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
        ::unsetenv("QN_LLAMA_STANDIN_SCRIPT");
        root.reset();
    }

    // What the stand-in started next does; its record goes to record_file.
    void script(base::json::Value members) {
        members["record"] = record_file.string();
        std::ofstream(script_file, std::ios::binary | std::ios::trunc) << base::json::write(members);
    }

    // The record's lines of one event, in order.
    std::vector<base::json::Value> events(const std::string& kind) const {
        std::vector<base::json::Value> out;
        std::ifstream in(record_file);
        std::string line;
        while (std::getline(in, line)) {
            auto value = base::json::parse(line);
            if (value && (*value)["event"] == kind) out.push_back(std::move(*value));
        }
        return out;
    }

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
    fs::path script_file;
    fs::path record_file;
    std::uint16_t port = 0;
    LlamaEnv env;
    std::unique_ptr<LlamaState> state;
};

}  // namespace qn::ai::testing
