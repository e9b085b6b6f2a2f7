/*
 * Records which folder holds the user's data in a small JSON file in the settings folder, and
 * makes a newly chosen folder ready for use. Looking the root up goes from the settings folder
 * through the file's text to the parser, and a failure at any step reads as no root. Choosing a
 * root checks the path, creates and probes the folder, then records it and opens it to the asset
 * protocol. That order keeps the earlier record in place when the new folder turns out unusable.
 */
#include "storage/storage.h"

#include <system_error>

#include "base/file_io.h"
#include "base/json.h"
#include "base/path_arg.h"
#include "base/temp_files.h"
#include "base/text.h"
#include "storage/atomic.h"
#include "storage/backups.h"
#include "storage/split.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

// A string or null as the recorded root; any other value makes the file unusable.
std::optional<std::optional<std::string>> root_value(const base::json::Value& value) {
    // The outer optional tells whether the value is usable, the inner one whether it names a
    // folder: null gives a filled outer with an empty inner, the number 5 an empty outer.
    if (value.is_null()) return std::optional<std::string>{};
    if (value.is_string()) return std::optional<std::string>{value.get<std::string>()};
    return std::nullopt;
}

}  // namespace

base::Result<fs::path> app_config_path(const StorageEnv& env) {
    std::optional<fs::path> folder = env.settings_dir ? env.settings_dir() : std::nullopt;
    if (!folder) return base::fail("unknown path");
    std::error_code ec;
    fs::create_directories(*folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return *folder / kConfigFileName;
}

std::optional<std::string> parse_app_config(std::string_view text) {
    auto value = base::json::parse(text);
    if (!value) return std::nullopt;
    std::optional<std::optional<std::string>> root;
    if (value->is_object()) {
        auto it = value->find("storage_root");
        if (it == value->end()) return std::nullopt;
        root = root_value(*it);
    } else if (value->is_array() && value->size() == 1) {
        root = root_value(value->front());
    }
    // The number 5 as `storage_root` ends here, while null passes and yields none from the inner
    // optional; the array ["/data"] yields "/data".
    if (!root) return std::nullopt;
    return *root;
}

std::string app_config_text(std::string_view root) {
    base::json::Record config = base::json::Record::object();
    config["storage_root"] = std::string(root);
    return base::json::write_pretty(config, 2);
}

std::optional<std::string> read_storage_root(const StorageEnv& env) {
    auto path = app_config_path(env);
    if (!path) return std::nullopt;
    auto text = base::file_io::read_all(*path);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    return parse_app_config(*text);
}

std::optional<std::string> read_storage_root() { return read_storage_root(storage_env()); }

base::Result<void> save_storage_root(const StorageEnv& env, std::string_view root) {
    auto path = app_config_path(env);
    if (!path) return std::unexpected(path.error());
    return atomic_write(*path, app_config_text(root));
}

base::Result<void> refuse_storage_root(const fs::path& root) {
    // Checked first because system calls that take C strings would end the path at the NUL and so
    // act on another folder.
    if (auto clean = base::refuse_nul(root.native()); !clean) return clean;
    // A relative root would lie wherever the program happens to be started.
    if (!root.is_absolute()) return base::fail(std::string(kRelativeRootText) + root.native());
    return {};
}

base::Result<void> prepare_storage_root(const fs::path& root) {
    if (auto refused = refuse_storage_root(root); !refused) return refused;
    std::error_code ec;
    // Missing parents are created along the way, so the root itself needs no step of its own;
    // folders that already exist are no error.
    for (const fs::path& folder : {root / "backups", root / "files" / "_media"}) {
        fs::create_directories(folder, ec);
        if (ec) return base::fail(storage_io_error(ec));
    }
    // Folders can be creatable where files are not (some synced and
    // network folders): a real file proves the root usable.
    const fs::path probe = root / ".qn-write-check.tmp";
    if (int err = base::file_io::write_file(probe, "ok"); err != 0) return base::fail(storage_io_error(err));
    base::file_io::remove_file(probe);

    const fs::path index = root / "files" / "_index.json";
    // An index that is found stays untouched, so choosing a folder already in use keeps its
    // entries.
    if (!fs::exists(index, ec)) {
        if (auto written = atomic_write(index, "{}"); !written) return written;
    }
    sweep_stale_temps(root);
    return {};
}

void sweep_stale_temps(const fs::path& root) {
    for (const fs::path& folder : {root, root / kPartsFolderName, root / kBackupsFolderName, root / "files"}) {
        base::temp_files::sweep_stale_once(folder);
    }
}

void sweep_stale_temps(const StorageEnv& env) {
    // The recorded text may have been edited by hand, so a relative path is skipped here rather
    // than resolved against the current folder.
    if (auto root = read_storage_root(env); root && fs::path(*root).is_absolute()) sweep_stale_temps(fs::path(*root));
}

base::Result<void> allow_storage_root_scope(const StorageEnv& env) {
    auto root = read_storage_root(env);
    if (!root) return base::fail(std::string(kNoRootText));
    if (env.allow_scope) (void)env.allow_scope(fs::path(*root));
    return {};
}

base::Result<void> allow_storage_root_scope() { return allow_storage_root_scope(storage_env()); }

namespace {

// The rest of init_storage_root once the folder was prepared (or not).
base::Result<void> finish_init(const StorageEnv& env, const std::string& path, const base::Result<void>& prepared) {
    std::string_view result = "ok";
    if (!prepared) result = prepared.error().message == "storage:denied" ? "denied" : "fail";
    const std::string detail = "result=" + std::string(result);
    // Logged before the path is saved, so result=ok speaks of the preparation alone; a save that
    // fails afterwards is reported through the returned error.
    env.log_action("app", "ui", "storage.pick", detail, prepared ? std::nullopt : std::optional<bool>(false));
    if (!prepared) return prepared;
    // The save must come first: allow_storage_root_scope reads the root back from config.json and
    // would otherwise open the previous one.
    if (auto saved = save_storage_root(env, path); !saved) return saved;
    (void)allow_storage_root_scope(env);
    return {};
}

}  // namespace

void init_storage_root(const StorageEnv& env, InitStorageRootArgs args,
                       std::function<void(base::Result<void>)> done) {
    // `done` is shared so that a refused spawn can still answer.
    auto answer = std::make_shared<std::function<void(base::Result<void>)>>(std::move(done));
    // `env` is captured by reference and must outlive the task; the path and the shared callback
    // are owned by the task itself.
    auto work = [&env, path = std::move(args.path), answer] {
        // A preparation that ends abnormally is answered with its text;
        // nothing is logged or recorded then.
        std::optional<base::Result<void>> prepared;
        std::string panic;
        try {
            prepared = prepare_storage_root(fs::path(path));
        } catch (const std::exception& e) {
            panic = e.what();
        } catch (...) {
            panic = "unknown exception";
        }
        if (!prepared) return (*answer)(base::fail(std::move(panic)));
        base::Result<void> outcome;
        // The answer is given outside the guarded call, so an exception thrown by `done` is not
        // taken for a failure of finish_init and answered a second time.
        if (!base::run_guarded([&] { outcome = finish_init(env, path, *prepared); })) {
            outcome = base::fail("init_storage_root failed unexpectedly");
        }
        (*answer)(std::move(outcome));
    };
    // A false result has to mean that the work will not run, or `done` would be called twice.
    // `answer` is still held here although `work` was moved away.
    if (!env.run_blocking(std::move(work))) (*answer)(base::fail("task was cancelled"));
}

void init_storage_root(InitStorageRootArgs args, std::function<void(base::Result<void>)> done) {
    init_storage_root(storage_env(), std::move(args), std::move(done));
}

std::optional<std::string> get_storage_root(const StorageEnv& env) { return read_storage_root(env); }

std::optional<std::string> get_storage_root() { return get_storage_root(storage_env()); }

}  // namespace qn::storage
