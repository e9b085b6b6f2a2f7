// Every path argument of the program's commands, sent through the real
// command table the way the page sends it: a NUL in the middle or at the end
// would make the system act on a shorter path, and a lone surrogate is no
// text at all. All are refused before any file is touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/dispatch/command_table.h"
#include "table_call.h"
#include "app/dispatch/dispatch.h"
#include "base/path_arg.h"
#include "base/runtime.h"
#include "storage/env.h"
#include "storage/sync.h"

namespace qn::app::path_args_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Every entry below `folder`, files with their bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_directory()) {
            out[fs::relative(entry.path(), folder).string() + "/"] = "";
            continue;
        }
        std::ifstream in(entry.path(), std::ios::binary);
        out[fs::relative(entry.path(), folder).string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
}

// The keys that take a list of paths or names.
bool listed(const std::string& key) { return key == "paths" || key == "names" || key == "keep"; }

class PathArguments : public ::testing::Test {
protected:
    void SetUp() override {
        base = fs::temp_directory_path() / ("qn-path-args-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root / "backups");
        fs::create_directories(root / "doc");  // split_write makes it before it looks at names
        fs::create_directories(base / "config");
        std::ofstream(base / "config" / "config.json") << json{{"storage_root", root.string()}}.dump();
        std::ofstream(root / "kestrix.json") << R"({"schemaVersion":19})";
        std::ofstream(root / "backups" / "x.json") << "{}";
        saved_env = storage::storage_env();
        storage::storage_env().settings_dir = [this] { return std::optional<fs::path>(base / "config"); };
        storage::storage_env().blocking = [this](base::Task task) { return runtime.spawn_blocking(std::move(task)); };
        states.put(std::make_shared<storage::SyncState>());
    }
    void TearDown() override {
        storage::storage_env() = saved_env;
        fs::remove_all(base);
    }

    // The reply as {ok, value-or-error}.
    std::pair<bool, json> invoke(const std::string& name, const json& args) { return invoke_text(name, args.dump()); }

    std::pair<bool, json> invoke_text(const std::string& name, const std::string& args) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        return testing::call_table(std::move(request), runtime, states, 10s);
    }

    fs::path base;
    fs::path root;
    storage::StorageEnv saved_env;
    base::Runtime runtime{base::Runtime::Options{2, 2}};
    SharedStates states;
};

TEST_F(PathArguments, NulAndLoneSurrogatesAreRefusedBeforeAnyFileWork) {
    const std::string nul(base::nul_in_path_text);
    const std::string snapshot_rule = "имя снимка недопустимо";
    const std::string elsewhere = (base / "elsewhere").string();
    const std::string einval = "Invalid argument (os error 22)";
    const std::string doc = (root / "kestrix.json").string();
    // Each key gets a value the command would take, with a NUL in the middle
    // or at the end: cut at the NUL, the system would act on that value.
    struct Command {
        std::string name;
        std::string key;
        std::string good;        // a value that would be accepted
        std::string refusal;     // "" when the command answers a value instead of failing
        json answer = nullptr;   // that value
        json other = json::object();
    };
    const std::vector<Command> commands = {
        {"quarantine_kestrix_json", "stamp", "2026-01-01T00-00-00", snapshot_rule},
        {"read_backup", "filename", "x.json", snapshot_rule},
        {"push_mirror", "folder", elsewhere + "/mirror", nul},
        {"pull_mirror", "folder", elsewhere + "/mirror", nul},
        {"get_mirror_saved_at", "folder", elsewhere + "/mirror", "", nullptr},
        {"write_external_backup", "path", elsewhere, nul, nullptr, {{"json", "{}"}, {"keepDays", 1}}},
        {"list_external_backups", "path", elsewhere, "", json::array()},
        {"backup_mirror", "destRoot", elsewhere, nul, nullptr, {{"src", doc}}},
        {"backup_mirror", "src", doc, nul, nullptr, {{"destRoot", elsewhere}}},
        {"hub_backup_once", "tag", "19", nul},
        {"init_storage_root", "path", elsewhere + "/root", nul},
        {"allow_asset_path", "path", doc, "файла нет: "},
        {"paths_exist", "paths", doc, "", json::array({false})},
        {"read_clipboard_image_file", "path", elsewhere + "/a.png", nul},
        {"split_read", "names", "a-0000000000000a-2.json", ""},
        {"split_write", "keep", "a-0000000000000a-2.json", ""},
        {"save_media_from_path", "path", doc, einval},
        {"get_media_path", "relpath", "a.png", "ссылка на медиа недопустима"},
        {"pool_adopt", "root", elsewhere, einval, nullptr, {{"names", json::array({"a.png"})}}},
        {"pool_export", "dir", elsewhere, einval, nullptr, {{"names", json::array({"a.png"})}}},
    };
    const auto before = snapshot(root);
    for (const Command& c : commands) {
        for (const std::string& bad : {std::string("\0x", 2), std::string(1, '\0')}) {
            const std::string value = c.good + bad;
            SCOPED_TRACE(c.name + " " + c.key + " " + json(value).dump());
            json args = c.other;
            args[c.key] = listed(c.key) ? json::array({value}) : json(value);
            if (c.name == "split_write") {
                args["index"] = "{}";
                args["parts"] = json::object();
            }
            auto [ok, answer] = invoke(c.name, args);
            if (c.name.starts_with("split_")) {
                // Part names allow letters, digits, "-", "." and "_" only.
                EXPECT_FALSE(ok);
                EXPECT_EQ(answer, "missing:" + value);
            } else if (c.refusal.empty()) {
                EXPECT_TRUE(ok);
                EXPECT_EQ(answer, c.answer);
            } else {
                EXPECT_FALSE(ok);
                EXPECT_EQ(answer, c.name == "allow_asset_path" ? c.refusal + value : c.refusal);
            }
        }
        // A lone surrogate never reaches the body: the reader refuses the whole text.
        for (const char* lone : {"\\ud800", "\\udc00", "\\ud800x"}) {
            SCOPED_TRACE(c.name + " " + c.key + " with " + lone);
            const std::string piece = std::string("\"x") + lone + "\"";
            const std::string member = "\"" + c.key + "\":" + (listed(c.key) ? "[" + piece + "]" : piece);
            std::string text = c.other.dump();
            text = text == "{}" ? "{" + member + "}" : text.substr(0, text.size() - 1) + "," + member + "}";
            auto [ok, answer] = invoke_text(c.name, text);
            EXPECT_FALSE(ok);
            EXPECT_NE(answer.get<std::string>().find("escape"), std::string::npos) << answer;
        }
    }
    // The part names of split_write's texts take the same rule.
    auto [ok, answer] = invoke("split_write", {{"index", "{}"}, {"parts", {{std::string("a-x\0.json", 9), "t"}}},
                                               {"keep", json::array()}});
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, "недопустимое имя части: " + std::string("a-x\0.json", 9));

    EXPECT_EQ(snapshot(root), before);
    EXPECT_FALSE(fs::exists(base / "elsewhere"));
}

}  // namespace
}  // namespace qn::app::path_args_test
