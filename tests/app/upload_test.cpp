// The upload channel and the four finishing commands, sent through the real
// command table: chunks as raw bodies with their header and as JSON values of
// a script message, then placing the file without ever replacing one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/desktop/dialogs_commands.h"
#include "app/dispatch/command_table.h"
#include "table_call.h"
#include "app/dispatch/dispatch.h"
#include "base/runtime.h"
#include "storage/env.h"
#include "storage/fingerprint.h"

namespace qn::app::upload_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// value holds the command's result when ok is true and the error text otherwise.
struct Answer {
    bool ok = false;
    json value;
};

// Builds a throwaway tree: the config folder points to the storage root, and the main document in
// that root names the folders that may take files. The commands then run against real files inside
// it.
class Upload : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run side by side out of each other's folder;
        // the removal after it clears leftovers of an earlier process with the same id.
        base = fs::temp_directory_path() / ("qn-upload-" + std::to_string(::getpid()));
        fs::remove_all(base);
        root = base / "root";
        fs::create_directories(root);
        fs::create_directories(base / "config");
        std::ofstream(base / "config" / "config.json") << json{{"storage_root", root.string()}}.dump();
        // The environment is shared by the whole process. It is saved before the change because
        // the new settings_dir captures this fixture and must not outlive it.
        saved_env = storage::storage_env();
        storage::storage_env().settings_dir = [this] { return std::optional<fs::path>(base / "config"); };
        // These folders do not exist yet; naming them is enough, and finishing an upload creates
        // what it needs.
        know({base / "out", base / "into", base / "race"});
    }

    // The main document, naming these folders as its work items' roots; put
    // in place by a rename, as saves do.
    void know(const std::vector<fs::path>& roots) {
        json units = json::array();
        for (const fs::path& folder : roots) units.push_back({{"id", folder.filename().string()}, {"root", folder.string()}});
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the rename. The document is replaced as a whole, so roots named by an
        // earlier call no longer count.
        std::ofstream(root / "kestrix.json.new") << json{{"schemaVersion", 20}, {"units", units}}.dump();
        fs::rename(root / "kestrix.json.new", root / "kestrix.json");
    }
    void TearDown() override {
        storage::storage_env() = saved_env;
        fs::remove_all(base);
    }

    // One call as the window makes it: a body and headers only on the command scheme.
    Answer call(const std::string& name, const std::string& args, std::optional<std::string> body = std::nullopt,
                platform::Headers headers = {}) {
        platform::CommandRequest request;
        request.name = name;
        request.args_json = args;
        // An absent body and an empty one are different: absent means the arguments themselves
        // carry the data, while present, even with no bytes, means a raw body.
        request.body = std::move(body);
        request.headers = std::move(headers);
        auto [ok, value] = testing::call_table(std::move(request), runtime, states);
        return {ok, std::move(value)};
    }
    Answer invoke(const std::string& name, const json& args = json::object()) { return call(name, args.dump()); }

    std::string begin() {
        auto id = invoke("upload_begin");
        EXPECT_TRUE(id.ok) << id.value;
        return id.value.get<std::string>();
    }
    // The bytes travel as the raw body and the id in a header, which leaves the arguments empty.
    Answer chunk(const std::string& id, const std::string& bytes) {
        return call("upload_chunk", "{}", bytes, {{"x-upload-id", id}});
    }
    // A whole upload of `bytes`, ready to be finished.
    std::string uploaded(const std::string& bytes) {
        const std::string id = begin();
        // With no bytes the chunk is skipped, so the file stays at the zero length that
        // upload_begin gave it.
        if (!bytes.empty()) {
            EXPECT_TRUE(chunk(id, bytes).ok);
        }
        return id;
    }

    fs::path uploads() const { return root / "files" / "_uploads"; }
    // Counts direct children, without descending. The iterator throws if the folder is missing, so
    // this cannot pass for a folder that was never made.
    std::size_t entries(const fs::path& folder) const {
        return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }
    static std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path base;
    fs::path root;
    storage::StorageEnv saved_env;
    base::Runtime runtime{base::Runtime::Options{2, 2}};
    SharedStates states;
};

TEST_F(Upload, ChannelTellsHowTheBodyArrived) {
    // The presence of a body decides, not its content: one NUL byte and no bytes at all both
    // answer "raw".
    EXPECT_EQ(call("upload_channel", "{}", std::string(1, '\0')).value, "raw");
    EXPECT_EQ(call("upload_channel", "{}", std::string()).value, "raw");
    EXPECT_EQ(call("upload_channel", "{}").value, "json");
}

TEST_F(Upload, ChunksAreCheckedForBytesBeforeTheirId) {
    const std::string id = begin();
    // Not a list, above 255, below 0, a fraction, a string among numbers, and no JSON at all.
    for (const char* body : {"{}", "[256]", "[-1]", "[1.5]", "[1,\"2\"]", "not json"}) {
        for (const std::string& to : {id, std::string("unknown")}) {
            // A JSON body: the value a script message carries, here with the header too.
            auto refused = call("upload_chunk", body, std::nullopt, {{"x-upload-id", to}});
            EXPECT_FALSE(refused.ok) << body;
            // The same text for the real id and the unknown one shows which check runs first; the
            // other order would report an upload that was not started.
            EXPECT_EQ(refused.value, "кусок пришёл не байтами") << body;
        }
    }
    // Nothing was written, not even the valid 1 that precedes the bad element in one of the
    // bodies.
    EXPECT_EQ(fs::file_size(uploads() / (id + ".part")), 0u);
}

TEST_F(Upload, ChunksAppendFromBothKindsOfBody) {
    const std::string id = begin();
    // The explicit length keeps the NUL inside the string. The header name is spelled in another
    // case and still has to match.
    EXPECT_TRUE(call("upload_chunk", "{}", std::string("ab\0c", 4), {{"X-Upload-ID", id}}).ok);
    EXPECT_TRUE(call("upload_chunk", "[100,101]", std::nullopt, {{"x-upload-id", id}}).ok);
    // Nothing to append: an empty raw body and an empty array.
    EXPECT_TRUE(call("upload_chunk", "{}", std::string(), {{"x-upload-id", id}}).ok);
    EXPECT_TRUE(call("upload_chunk", "[]", std::nullopt, {{"x-upload-id", id}}).ok);
    // Four raw bytes plus 100 and 101, which are "d" and "e", make six; the two empty chunks
    // succeed and add nothing.
    EXPECT_EQ(read(uploads() / (id + ".part")), std::string("ab\0cde", 6));

    // No header (as on the script-message channel), a non-ASCII id, a control byte.
    const std::vector<std::pair<std::optional<std::string>, platform::Headers>> unknown = {
        {"x", {}},
        {std::nullopt, {}},
        {"x", {{"x-upload-id", id + "\xc3\xa9"}}},
        {"x", {{"x-upload-id", id + "\n"}}},
        {"x", {{"x-upload-idx", id}}},
    };
    for (const auto& [body, headers] : unknown) {
        // The bytes are valid in each of these calls, so the refusal is about the id. The last row
        // also shows that the header name must match in full, not just begin the same.
        auto refused = call("upload_chunk", body ? "{}" : "[1]", body, headers);
        EXPECT_EQ(refused.value, "загрузка не начата");
    }
    EXPECT_EQ(fs::file_size(uploads() / (id + ".part")), 6u);
}

TEST_F(Upload, IdsAndTheirEnd) {
    const std::string first = begin();
    const std::string second = begin();
    EXPECT_NE(first, second);
    // The id opens with the process id in hexadecimal; process 4242 would give ids starting with
    // 1092.
    EXPECT_TRUE(first.starts_with(fmt::format("{:x}", ::getpid()))) << first;
    EXPECT_TRUE(fs::exists(uploads() / (first + ".part")));
    EXPECT_TRUE(fs::exists(uploads() / (second + ".part")));

    // Aborted, then finished: both are gone for later chunks and finishes.
    EXPECT_EQ(invoke("upload_abort", {{"id", first}}).value, nullptr);
    EXPECT_FALSE(fs::exists(uploads() / (first + ".part")));
    EXPECT_EQ(chunk(first, "x").value, "загрузка не начата");
    EXPECT_TRUE(invoke("upload_finish_media", {{"id", second}, {"ext", "bin"}}).ok);
    EXPECT_EQ(chunk(second, "x").value, "загрузка не начата");
    // Finishing uses the id up, so a second finish is refused just like a late chunk.
    EXPECT_EQ(invoke("upload_finish_media", {{"id", second}, {"ext", "bin"}}).value, "загрузка не начата");
    EXPECT_EQ(invoke("upload_abort", {{"id", "never"}}).value, nullptr);
}

TEST_F(Upload, AChunkForADeletedFileDoesNotMakeItAgain) {
    const std::string id = begin();
    fs::remove(uploads() / (id + ".part"));
    // The chunk opens the file without leave to create it. Error 2 is the system's "no such file",
    // passed on as text; a recreated file would have lost its earlier chunks unnoticed.
    EXPECT_EQ(chunk(id, "bytes").value, "No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(uploads() / (id + ".part")));
}

TEST_F(Upload, FinishMedia) {
    const std::string bytes = "picture bytes";
    const std::string hash = storage::content_hash_hex(bytes);
    const fs::path media = root / "files" / "_media";
    // The name is the hash of the content plus the extension, which loses its dot and is put in
    // lower case: ".PNG" becomes ".png".
    auto first = invoke("upload_finish_media", {{"id", uploaded(bytes)}, {"ext", ".PNG"}});
    EXPECT_EQ(first.value, hash + ".png");
    const auto placed = fs::last_write_time(media / (hash + ".png"));
    // Bytes the library has: the same name, the file untouched, the upload gone.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(invoke("upload_finish_media", {{"id", uploaded(bytes)}, {"ext", "png"}}).value, hash + ".png");
    // The pause before the second finish gives a rewritten file a later time, so equal times mean
    // the stored one was left alone.
    EXPECT_EQ(fs::last_write_time(media / (hash + ".png")), placed);
    // An extension with nothing usable in it falls back to "bin" and adds no dots to the name. The
    // same bytes then exist under a second name.
    EXPECT_EQ(invoke("upload_finish_media", {{"id", uploaded(bytes)}, {"ext", ".."}}).value, hash + ".bin");
    EXPECT_EQ(invoke("upload_finish_media", {{"id", uploaded("")}, {"ext", ""}}).value, "bd60acb658c79e45.bin");
    EXPECT_EQ(read(media / (hash + ".png")), bytes);
    // All four uploads are used up, including the ones whose bytes were already in the library.
    EXPECT_EQ(entries(uploads()), 0u);
}

TEST_F(Upload, FinishPutNeverReplacesAndChecksTheSize) {
    const fs::path dir = base / "out" / "deeper";  // made with its parents
    auto first = invoke("upload_finish_put", {{"id", uploaded("one")}, {"dir", dir.string()}, {"name", "a.bin"}});
    EXPECT_EQ(first.value, (json{{"path", (dir / "a.bin").string()}, {"created", true}}));
    // Same name and same bytes: the existing path is returned, created is false and no copy is
    // made.
    auto same = invoke("upload_finish_put", {{"id", uploaded("one")}, {"dir", dir.string()}, {"name", "a.bin"}});
    EXPECT_EQ(same.value, (json{{"path", (dir / "a.bin").string()}, {"created", false}}));
    auto other = invoke("upload_finish_put",
                        {{"id", uploaded("two")}, {"dir", dir.string()}, {"name", "a.bin"}, {"size", 3}});
    // Same name but other bytes: the number goes before the extension and a.bin keeps its content.
    EXPECT_EQ(other.value, (json{{"path", (dir / "a (2).bin").string()}, {"created", true}}));
    // The colon is replaced by an underscore. The bytes equal those of a.bin, yet a new file is
    // made, since content is compared under the requested name and not across the folder.
    auto renamed = invoke("upload_finish_put", {{"id", uploaded("one")}, {"dir", dir.string()}, {"name", "b:c.bin"}});
    EXPECT_EQ(renamed.value, (json{{"path", (dir / "b_c.bin").string()}, {"created", true}}));
    EXPECT_EQ(entries(dir), 3u);
    EXPECT_EQ(read(dir / "a.bin"), "one");
    EXPECT_EQ(read(dir / "a (2).bin"), "two");

    // size is optional. When given it must equal the bytes received, so 4 against 10 is refused
    // and c.bin is not placed.
    auto short_one = invoke("upload_finish_put",
                            {{"id", uploaded("four")}, {"dir", dir.string()}, {"name", "c.bin"}, {"size", 10}});
    EXPECT_EQ(short_one.value,
              "копия неполная: 4 из 10 байт — на диске не хватило места или файл изменился во время копирования");
    // Zero declared and zero received agree, so an empty file is a complete copy and not a failed
    // one.
    auto empty = invoke("upload_finish_put", {{"id", uploaded("")}, {"dir", dir.string()}, {"name", "e"}, {"size", 0}});
    EXPECT_EQ(empty.value["created"], true);
    EXPECT_EQ(fs::file_size(dir / "e"), 0u);
    EXPECT_EQ(entries(uploads()), 0u);
}

TEST_F(Upload, FinishIntoAndAttachment) {
    const fs::path dir = base / "into";
    // This command answers with the bare path, where upload_finish_put returns an object with path
    // and created.
    EXPECT_EQ(invoke("upload_finish_into", {{"id", uploaded("x")}, {"dir", dir.string()}, {"name", "n.txt"}}).value,
              (dir / "n.txt").string());
    EXPECT_EQ(invoke("upload_finish_into", {{"id", uploaded("y")}, {"dir", dir.string()}, {"name", "n.txt"}}).value,
              (dir / "n (2).txt").string());

    // The attachment below names its object by id alone, so the object's folder has to exist
    // first; this reply is the path where the file is looked for.
    auto folder = invoke("ensure_folder", {{"objectId", "obj1"}, {"name", "Объект"}, {"parentId", nullptr}});
    ASSERT_TRUE(folder.ok) << folder.value;
    auto entry = invoke("upload_finish_attachment",
                        {{"id", uploaded("attached")}, {"objectId", "obj1"}, {"name", "doc.txt"}, {"size", 8}});
    ASSERT_TRUE(entry.ok) << entry.value;
    EXPECT_EQ(entry.value["name"], "doc.txt");
    EXPECT_EQ(entry.value["size"], 8);
    EXPECT_EQ(read(fs::path(folder.value.get<std::string>()) / "doc.txt"), "attached");
    auto mismatch = invoke("upload_finish_attachment",
                           {{"id", uploaded("attached")}, {"objectId", "obj1"}, {"name", "d2.txt"}, {"size", 9}});
    EXPECT_EQ(mismatch.value,
              "копия неполная: 8 из 9 байт — на диске не хватило места или файл изменился во время копирования");
    // An object that has no folder is refused, and its temporary file is removed too, as the count
    // below shows.
    auto no_object = invoke("upload_finish_attachment", {{"id", uploaded("z")}, {"objectId", "none"}, {"name", "z"}});
    EXPECT_FALSE(no_object.ok);
    EXPECT_EQ(entries(uploads()), 0u);
}

TEST_F(Upload, TwoPutsToOneNameAtOnceLeaveTwoFiles) {
    // Whether the two finishes overlap depends on timing, so one round proves little. Each round
    // uses a new folder that does not exist yet, which makes the two calls compete over creating
    // it as well.
    for (int round = 0; round < 20; ++round) {
        const fs::path dir = base / "race" / std::to_string(round);
        // Both uploads are complete before the threads start, so what overlaps is the placing of
        // the files.
        const std::string a = uploaded("first " + std::to_string(round));
        const std::string b = uploaded("second " + std::to_string(round));
        Answer left, right;
        std::thread one([&] { left = invoke("upload_finish_put", {{"id", a}, {"dir", dir.string()}, {"name", "x.bin"}}); });
        std::thread two([&] { right = invoke("upload_finish_put", {{"id", b}, {"dir", dir.string()}, {"name", "x.bin"}}); });
        one.join();
        two.join();
        ASSERT_TRUE(left.ok && right.ok) << left.value << right.value;
        EXPECT_NE(left.value["path"], right.value["path"]);
        ASSERT_EQ(entries(dir), 2u) << "round " << round;
        // Two files alone would not show a mix-up; the path told to the first caller must also
        // hold the first caller's bytes.
        EXPECT_EQ(read(left.value["path"].get<std::string>()), "first " + std::to_string(round));
    }
}

TEST_F(Upload, FilesArePlacedOnlyWhereTheUserKeepsThem) {
    const fs::path outside = base / "home";
    fs::create_directories(outside / ".config" / "autostart");
    // Made here because the link on the next line needs a parent folder. The link lies inside an
    // allowed root but leads out of it.
    fs::create_directories(base / "out");
    fs::create_directory_symlink(outside, base / "out" / "way-out");
    const std::string refusal =
        "в эту папку файлы не кладём: она не в хранилище, не в проекте и не выбрана в диалоге: ";
    // The paths with ".." start inside an allowed root and end in "home", one of them by way of a
    // folder that does not exist. "way-out" looks inside until the link is followed. "outer"
    // shares its first letters with "out", so roots must be compared by whole path parts.
    const std::string refused_dirs[] = {
        (outside / ".config" / "autostart").string(),
        "out/deeper",  // relative: it would land wherever the program runs
        "/",
        (base / "out" / ".." / "home").string(),
        (base / "out" / "missing" / ".." / ".." / "home").string(),
        (base / "out" / "way-out" / ".config").string(),
        (base / "outer").string(),  // a name that only begins like a project's
    };
    for (const std::string command : {"upload_finish_put", "upload_finish_into"}) {
        for (const std::string& dir : refused_dirs) {
            // A new upload for each attempt, because a refusal removes the temporary file along
            // with the id.
            auto answer = invoke(command, {{"id", uploaded("payload")}, {"dir", dir}, {"name", "evil.desktop"}});
            EXPECT_FALSE(answer.ok) << command << " " << dir;
            // The message repeats the folder as it was sent, not in its resolved form.
            EXPECT_EQ(answer.value, refusal + dir) << command;
        }
    }
    // A document that names "/" as a work item's root opens nothing up.
    know({base / "out", "/"});
    // Taken as a root, "/" would contain every absolute path, so it must be left out and the
    // autostart folder stay closed.
    EXPECT_FALSE(invoke("upload_finish_put", {{"id", uploaded("payload")},
                                              {"dir", (outside / ".config" / "autostart").string()},
                                              {"name", "evil.desktop"}}).ok);
    EXPECT_EQ(entries(outside / ".config" / "autostart"), 0u);
    // The refusal comes before any folder is created for the file.
    EXPECT_FALSE(fs::exists(base / "outer"));
    EXPECT_EQ(entries(uploads()), 0u) << "a refused upload leaves no temporary file";

    // The storage root, a record's original folder, an object folder of the
    // files index and a folder chosen in a dialog take files.
    const fs::path original = base / "original";
    const fs::path indexed = base / "indexed";
    const fs::path picked = base / "picked";
    std::ofstream(root / "kestrix.json.new") << json{{"tasks", {{{"id", "t"}, {"originalPath", original.string()}}}}}.dump();
    fs::rename(root / "kestrix.json.new", root / "kestrix.json");
    fs::create_directories(root / "files");
    // The index maps an object's id to its folder.
    std::ofstream(root / "files" / "_index.json") << json{{"p1", indexed.string()}}.dump();
    const auto put_into = [&](const fs::path& dir) {
        return invoke("upload_finish_put", {{"id", uploaded("fine")}, {"dir", dir.string()}, {"name", "ok.txt"}});
    };
    for (const fs::path& dir : {root / "Новое", original / "sub", indexed}) {
        auto answer = put_into(dir);
        EXPECT_TRUE(answer.ok) << dir << " " << answer.value;
        EXPECT_EQ(read(dir / "ok.txt"), "fine");
    }
    // Refused before the dialog, so the later success can only come from the choice made there.
    EXPECT_FALSE(put_into(picked).ok);
    DialogService dialog;
    // Work is run on the spot and the folder dialog below answers at once, so pick_directory has
    // finished when it returns and nothing has to be waited for.
    dialog.post = [](std::function<void()> work) { work(); };
    dialog.folder = [&](platform::FolderDialogRequest, platform::DialogOutcome done) { done(picked.string()); };
    bool answered = false;
    pick_directory(dialog, {std::nullopt}, [&](base::Result<std::optional<std::string>>) { answered = true; });
    ASSERT_TRUE(answered);
    auto chosen = put_into(picked / "Копии");
    EXPECT_TRUE(chosen.ok) << chosen.value;
    EXPECT_EQ(read(picked / "Копии" / "ok.txt"), "fine");

    // A chosen folder takes files itself and in the folders placing makes
    // inside it, never in what already lay there: the home folder chosen
    // once does not open its settings folders.
    struct HomeAt {
        // Empty when HOME was not set, in which case the destructor removes the variable instead
        // of restoring a value. Doing this in a destructor covers an early return from a fatal
        // assertion too.
        std::optional<std::string> saved;
        explicit HomeAt(const fs::path& home) {
            if (const char* was = std::getenv("HOME")) saved = was;
            ::setenv("HOME", home.c_str(), 1);
        }
        ~HomeAt() { saved ? (void)::setenv("HOME", saved->c_str(), 1) : (void)::unsetenv("HOME"); }
    } home_at(outside);
    fs::create_directories(outside / "Документы");
    dialog.folder = [&](platform::FolderDialogRequest, platform::DialogOutcome done) { done(outside.string()); };
    pick_directory(dialog, {std::nullopt}, [](base::Result<std::optional<std::string>>) {});
    // The first three folders existed before the choice. The last two do not exist, but their
    // paths contain a name that starts with a dot, which keeps them closed although ordinary new
    // folders are allowed below.
    for (const fs::path& dir : {outside / ".config" / "autostart", outside / ".config", outside / "Документы",
                                outside / ".local" / "share", outside / "Новая" / ".скрытая"}) {
        for (const std::string command : {"upload_finish_put", "upload_finish_into"}) {
            auto answer = invoke(command, {{"id", uploaded("payload")}, {"dir", dir.string()}, {"name", "evil.desktop"}});
            EXPECT_EQ(answer.value, refusal + dir.string()) << command;
        }
    }
    EXPECT_EQ(entries(outside / ".config" / "autostart"), 0u);
    // The refused calls left no part of the hidden paths behind, nor the visible parent of the
    // hidden folder.
    EXPECT_FALSE(fs::exists(outside / ".local") || fs::exists(outside / "Новая"));
    // The order matters: placing into the nested folder creates its parent, so the third entry
    // exists when it is used and is still accepted, because placing made it after the choice.
    for (const fs::path& dir : {outside, outside / "Исходники" / "Видео", outside / "Исходники"}) {
        auto answer = put_into(dir);
        EXPECT_TRUE(answer.ok) << dir << " " << answer.value;
        EXPECT_EQ(read(dir / "ok.txt"), "fine");
    }

    // A work item's folder made this run takes files before the save that names it.
    fs::create_directories(base / "made");
    const fs::path before = base / "made" / "Ролик";
    // Shows that the folder is closed at first. qnproject_create then opens it in the running
    // program, while the main document on disk still does not name it.
    EXPECT_FALSE(put_into(before).ok);
    auto made = invoke("qnproject_create", {{"parent", (base / "made").string()}, {"folder", "Ролик"},
                                            {"fileStem", "Ролик"}, {"areas", json::array()}, {"flat", true}});
    ASSERT_TRUE(made.ok) << made.value;
    EXPECT_EQ(made.value["root"], before.string());
    auto into_made = put_into(before / "Исходники");
    EXPECT_TRUE(into_made.ok) << into_made.value;
}

}  // namespace
}  // namespace qn::app::upload_test
