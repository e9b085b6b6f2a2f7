// The catalogue, the model folders and their states read from the disk, the
// status list, the removal and the test catalogue's reader.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/dispatch/reply.h"
#include "base/json.h"
#include "models/model_test_catalog.h"
#include "models/models_fixture.h"
#include "storage/storage_fixture.h"

namespace qn::models {
namespace {

using testing::StorageRoot;

// The models that need the ONNX runtime library as well as their own weights.
const char* const kOnnxIds[] = {"birefnet-general", "birefnet-portrait", "birefnet-matting",
                                "esrgan-fast",      "esrgan-quality",    "depth-anything-v2-small"};

TEST(ModelCatalogTable, ElevenEntriesInOrderWithTheLinuxRuntime) {
    const auto& table = builtin_catalog();
    std::vector<std::string> ids;
    for (const auto& e : table) ids.push_back(e.id);
    // The order is part of the check, because the status list follows it and other tests here pick
    // entries by index.
    EXPECT_EQ(ids, (std::vector<std::string>{"qwen-image-2512", "z-image-turbo", "qwen-edit-inpaint", "birefnet-general",
                                             "birefnet-portrait", "birefnet-matting", "esrgan-fast", "esrgan-quality",
                                             "depth-anything-v2-small", "qwen35-9b", "qwen36-27b"}));
    for (const auto& e : table) {
        // Pointers to the fields let one loop check the seven texts without copying them.
        for (const auto* text : {&e.label, &e.purpose, &e.license, &e.manual_url, &e.holder, &e.spdx, &e.license_url}) {
            EXPECT_FALSE(text->empty()) << e.id;
        }
        EXPECT_EQ(e.commercial, "yes") << e.id;
        EXPECT_TRUE(e.note.empty() && !e.manual_install && !e.gated) << e.id;
        for (const auto& a : e.assets) {
            // A digest, where there is one, is what the comparison expects: 64 lower-case hex digits.
            EXPECT_TRUE(a.sha256.empty() || (a.sha256.size() == 64 &&
                                             a.sha256.find_first_not_of("0123456789abcdef") == std::string::npos))
                << e.id << " " << a.name;
            // A size of 0 would let the presence check accept a file of any length above zero, so
            // a broken download would read as present.
            EXPECT_NE(a.installed_size, 0u) << e.id << " " << a.name;
        }
    }
    for (const char* id : kOnnxIds) {
        auto e = model_entry(id);
        ASSERT_TRUE(e) << id;
        // The runtime has to be the first asset of these entries.
        const ModelAsset& runtime = e->assets.front();
        EXPECT_EQ(runtime.name, "libonnxruntime.so.1") << id;
        // The library is one member of a larger package, which is why 113507888 bytes are
        // downloaded and 45828512 remain installed.
        EXPECT_EQ(runtime.member, "package/bin/napi-v6/linux/x64/libonnxruntime.so.1");
        EXPECT_TRUE(runtime.url.ends_with("/onnxruntime-node/-/onnxruntime-node-1.30.0.tgz")) << runtime.url;
        EXPECT_EQ(runtime.download_size, 113507888u);
        EXPECT_EQ(runtime.installed_size, 45828512u);
        EXPECT_FALSE(runtime.sha256.empty());
        for (const auto& a : e->assets) EXPECT_EQ(a.name.find(".dll"), std::string::npos) << id;
    }
    EXPECT_EQ(model_entry("qwen35-9b")->assets.size(), 1u);
    // Ids are matched with their case.
    EXPECT_FALSE(model_entry("Qwen35-9b"));
}

TEST(ModelFolders, NameTable) {
    // Slashes, backslashes and colons are dropped, not replaced. The names that would point at the
    // folder itself or its parent, and the empty one, become an underscore. After the drop ../x is
    // ..x, an ordinary name inside the folder. The ellipsis is a single character, not two dots,
    // and is kept.
    const std::pair<const char*, const char*> cases[] = {
        {"a/b:c\\d", "abcd"}, {"a:b\\c", "abc"}, {"", "_"}, {"..", "_"}, {".", "_"},
        {"…", "…"},           {"../x", "..x"},   {"qwen35-9b", "qwen35-9b"},
    };
    for (const auto& [id, name] : cases) {
        EXPECT_EQ(model_folder_name(id), name) << id;
        EXPECT_EQ(model_dir("/r/files", id), std::filesystem::path("/r/files/_models") / name) << id;
    }
}

TEST(ModelFolders, PresenceBySize) {
    StorageRoot root;
    struct Case {
        std::optional<std::uint64_t> on_disk;  // none: no file
        std::uint64_t installed_size;
        bool present;
    };
    // With a known size the file must match it exactly: 0 and 15844459 bytes both fail against
    // 14682160. With size 0 the length is unknown, and one byte is enough while an empty file is
    // not.
    const Case cases[] = {
        {std::nullopt, 0, false}, {0, 0, false}, {1, 0, true}, {0, 14682160, false},
        {14682160, 14682160, true}, {15844459, 14682160, false},
    };
    for (const auto& c : cases) {
        // Starts from an empty folder, so the file of the previous case cannot answer for a case
        // that has none.
        std::filesystem::remove_all(root.folder("m"));
        std::filesystem::create_directories(root.folder("m"));
        if (c.on_disk) root.put_sized("m", "sub/f.bin", *c.on_disk);
        const ModelAsset asset{"sub/f.bin", "", "", "", 0, c.installed_size};
        EXPECT_EQ(model_asset_present(root.folder("m"), asset), c.present)
            << c.on_disk.value_or(9999) << " for " << c.installed_size;
    }
    // A folder in the file's place is no file.
    std::filesystem::remove_all(root.folder("m"));
    std::filesystem::create_directories(root.folder("m") / "sub/f.bin");
    // The size is given as 0, so the refusal comes from the kind of entry and not from a length
    // that differs.
    EXPECT_FALSE(model_asset_present(root.folder("m"), ModelAsset{"sub/f.bin", "", "", "", 0, 0}));
}

TEST(ModelsStatus, StatesComeFromTheFilesOnDisk) {
    StorageRoot root;
    // Both files have exactly their installed sizes, which makes this model ready.
    root.put_sized("birefnet-general", "libonnxruntime.so.1", 45828512);
    root.put_sized("birefnet-general", "model.onnx", 489666272);
    root.put_sized("esrgan-fast", "libonnxruntime.so.1", 45828512);
    root.put_sized("esrgan-fast", "model.onnx", 42443);
    // One byte short: two of the three files count, so the model is partial.
    root.put_sized("esrgan-fast", "model.data", 4836096 - 1);
    // The runtime's package left under the library's name is not the library.
    root.put_sized("birefnet-portrait", "libonnxruntime.so.1", 113507888);
    // An empty file counts as absent, so this model is missing and not partial.
    root.put("depth-anything-v2-small", "model.onnx", "");

    auto list = models_status(storage::storage_env());
    ASSERT_TRUE(list) << list.error().message;
    // Stops here on a wrong length, as the list is indexed further down.
    ASSERT_EQ(list->size(), 11u);
    std::map<std::string, std::string> states;
    for (const auto& s : *list) states[s.id] = s.state;
    EXPECT_EQ(states["birefnet-general"], "ready");
    EXPECT_EQ(states["esrgan-fast"], "partial");
    EXPECT_EQ(states["birefnet-portrait"], "missing");
    EXPECT_EQ(states["depth-anything-v2-small"], "missing");
    EXPECT_EQ(states["qwen-image-2512"], "missing");

    // The list keeps the catalogue's order, in which esrgan-fast is the seventh entry.
    const ModelStatus& fast = (*list)[6];
    ASSERT_EQ(fast.id, "esrgan-fast");
    EXPECT_EQ(fast.dir, root.folder("esrgan-fast").string());
    // The byte count is the size found on disk, even for a file that does not count as present:
    // model.data shows 4835095 + 1000 = 4836095 with present false.
    EXPECT_EQ(base::json::write(app::to_json(fast.assets)),
              R"([{"name":"libonnxruntime.so.1","present":true,"bytes":45828512},)"
              R"({"name":"model.onnx","present":true,"bytes":42443},)"
              R"({"name":"model.data","present":false,"bytes":4836095}])");
    // Entry 4 is birefnet-portrait, whose wrong file still reports its own length.
    EXPECT_EQ((*list)[4].assets[0].bytes, 113507888u);

    // The record as the page reads it: its keys in their order.
    auto json = app::to_json((*list)[3]);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json.items()) keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "label", "purpose", "note", "role", "install", "gated", "license",
                                              "manual_url", "holder", "spdx", "license_url", "commercial", "state",
                                              "assets", "dir"}));
    EXPECT_EQ(json["install"], "auto");
    EXPECT_EQ(json["gated"], false);
}

TEST(ModelsStatus, TestCatalogueReplacesTheTableAndAnEmptyRoleReadsAsGen) {
    StorageRoot root;
    // The asset has no known size, so the single byte written below is enough to make the model
    // ready.
    ModelCatalogEntry any = testing::entry_of("any", {ModelAsset{"w.bin", "", "", "", 0, 0}});
    any.role.clear();
    any.manual_install = true;
    use_model_catalog(Catalog{any});
    root.put("any", "w.bin", "x");
    auto list = models_status(storage::storage_env());
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    EXPECT_EQ((*list)[0].state, "ready");
    EXPECT_EQ((*list)[0].role, "gen");
    EXPECT_EQ((*list)[0].install, "manual");
    // While another catalogue is in use, the ids of the built-in table are unknown.
    EXPECT_FALSE(model_entry("qwen35-9b"));
}

TEST(ModelsStatus, WithoutAStorageRoot) {
    StorageRoot root;
    // The configuration is what names the storage root; the files themselves stay in place.
    std::filesystem::remove_all(root.dir.path() / "config");
    EXPECT_EQ(models_status(storage::storage_env()).error().message, "storage root not set");
    // The id is a known one, so the error can come from nothing but the missing root.
    EXPECT_EQ(model_remove(storage::storage_env(), {"qwen35-9b"}).error().message, "storage root not set");
    EXPECT_EQ(models_root().error().message, "storage root not set");
}

TEST(ModelRemove, RemovesTheFolderOnceAndRefusesUnknownIds) {
    StorageRoot root;
    root.put("esrgan-fast", "model.onnx", "weights");
    // An unfinished download lies in the model's folder and must go with it.
    root.put("esrgan-fast", "model.onnx.part", "rest");
    auto removed = model_remove(storage::storage_env(), {"esrgan-fast"});
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_TRUE(*removed);
    // Looks at the parent folder, so a leftover under another name would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(root.files() / "_models"));
    auto again = model_remove(storage::storage_env(), {"esrgan-fast"});
    ASSERT_TRUE(again);
    // Removing what is not there succeeds with false, so that a repeated request is harmless.
    EXPECT_FALSE(*again);
    // An unknown id is an error even though it has no folder either; this tells a wrong id from a
    // model already removed.
    EXPECT_EQ(model_remove(storage::storage_env(), {"foo"}).error().message, "неизвестная модель: foo");
}

TEST(ModelRemove, AFileThatCannotBeDeletedIsAnErrorAndTheModelReadsMissing) {
    StorageRoot root;
    // This is the file's exact installed size, so the model would read partial if the folder still
    // stood under its name.
    root.put("esrgan-fast", "model.onnx", std::string(42443, 'w'));
    root.put("esrgan-fast", "locked/keep.bin", "k");
    const auto folder = root.folder("esrgan-fast");
    // The test user may change the models folder but not the folder that holds keep.bin.
    ::chmod(root.dir.path().c_str(), 0755);
    for (const auto& p : {root.dir.path() / "root", root.files(), root.files() / "_models", folder,
                          folder / "model.onnx", root.dir.path() / "config", root.dir.path() / "config/config.json"}) {
        // Run as root, the test hands these paths to uid 65534 for the unprivileged child; locked
        // is left out and stays root's. Run as another user, the paths already have the right
        // owner, and the mode without write permission protects keep.bin.
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown(p.c_str(), 65534, 65534), 0) << p;
        }
    }
    ::chmod((folder / "locked").c_str(), 0555);

    storage::testing::ChildOptions options;
    options.unprivileged = true;
    // Runs in a child process because root would pass over the folder's mode and no refusal would
    // occur. The outcome comes back as text, since the child's objects cannot be shared.
    const std::string outcome = storage::testing::in_child(options, [] {
        auto removed = model_remove(storage::storage_env(), {"esrgan-fast"});
        if (!removed) return "error: " + removed.error().message;
        return std::string(*removed ? "true" : "false");
    });
    ::chmod((root.files() / "_models").c_str(), 0755);
    // Gives the permissions back so that the leftovers can be cleaned up. It walks the whole
    // models folder because what is left no longer stands under the model's name. The iterator
    // enters a folder on its next step, after the mode has been changed.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root.files() / "_models")) {
        if (entry.is_directory()) ::chmod(entry.path().c_str(), 0755);
    }
    EXPECT_EQ(outcome, "error: Permission denied (os error 13)");
    // The folder is gone from its place although keep.bin could not be deleted, so it was moved
    // aside before the deletion began. That keeps a half-deleted model from being taken for an
    // installed one.
    EXPECT_FALSE(std::filesystem::exists(folder));
    auto state = model_state(root.files(), *model_entry("esrgan-fast"));
    EXPECT_EQ(state.state, "missing");
}

TEST(TestCatalogue, Reading) {
    const std::string sha(64, 'a');
    // The tools list is passed over, and an entry may leave out its optional fields: the second
    // has just an id and an empty asset list.
    auto read = parse_test_catalog(R"({"tools": [{"id": "llama"}], "models": [
        {"id": "tiny", "label": "Tiny", "role": "upscale", "gated": false,
         "assets": [{"name": "m/model.onnx", "url": "https://x/m", "sha256": ")" + sha +
                                   R"(", "download_size": 5, "installed_size": 4, "member": "a/b"}]},
        {"id": "bare", "assets": []}]})");
    ASSERT_TRUE(read) << read.error().message;
    ASSERT_EQ(read->size(), 2u);
    const auto& tiny = (*read)[0];
    EXPECT_EQ(tiny.label, "Tiny");
    EXPECT_EQ(tiny.role, "upscale");
    ASSERT_EQ(tiny.assets.size(), 1u);
    EXPECT_EQ(tiny.assets[0].member, "a/b");
    EXPECT_EQ(tiny.assets[0].download_size, 5u);
    EXPECT_EQ(tiny.assets[0].installed_size, 4u);
    EXPECT_TRUE((*read)[1].assets.empty());

    // The texts name the model, and where it applies the asset, by an index from 0; a repeated id
    // is reported at its second use, hence model 1. Unknown fields are refused inside a model,
    // although the top level accepts tools.
    const std::pair<const char*, const char*> refused[] = {
        {R"({"tools": []})", "missing field `models`"},
        {R"({"models": [{"assets": []}]})", "model 0: missing field `id`"},
        {R"({"models": [{"id": "a"}]})", "model 0: missing field `assets`"},
        {R"({"models": [{"id": "a", "assets": [], "sha": "x"}]})", "model 0: unknown field `sha`"},
        {R"({"models": [{"id": "a", "assets": [{"name": "f", "download_size": -1}]}]})",
         "model 0: `assets`: model 0 asset 0: `download_size`: invalid value: integer `-1`, expected u64"},
        {R"({"models": [{"id": "a", "assets": []}, {"id": "a", "assets": []}]})", "model 1: the id `a` is repeated"},
        {R"({"models": {}})", "`models`: invalid type: map, expected a sequence"},
    };
    for (const auto& [text, error] : refused) {
        auto r = parse_test_catalog(text);
        ASSERT_FALSE(r) << text;
        EXPECT_EQ(r.error().message, error) << text;
    }
    auto missing = read_test_catalog("/nonexistent/catalog.json");
    ASSERT_FALSE(missing);
    // The path comes before the system's text, so the message tells which file could not be read.
    EXPECT_EQ(missing.error().message, "/nonexistent/catalog.json: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace qn::models
