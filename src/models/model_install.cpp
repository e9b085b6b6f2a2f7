/*
 * Installs a whole model: finds which of its files are missing, fetches them one after another and
 * retries failures with growing pauses. model_install hands an Installer to the gate, which lets
 * one installation per model id run at a time. prepare then reuses what the disk already holds,
 * start_file picks the source of the next file, and attempt downloads it and either moves on or
 * goes to retry. The steps run on the blocking pool and follow one another, so the Installer's
 * fields need no lock. Every ending goes through finish, which reports the result and starts the
 * next in line.
 */
#include "models/model_install.h"

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/runtime.h"
#include "base/text.h"
#include "models/model_catalog.h"
#include "net/netlog.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using base::text::lowercase_ascii;
using base::text::trim_unicode;

// Pieces of error texts after which another try is pointless. They are searched for as substrings,
// so "http:4" covers 404 as well as 403. Several repeat wording produced by the fetch and
// unpacking code; rewording a message there without changing it here would turn a final failure
// into a retried one.
constexpr std::string_view kFinalMarkers[] = {
    "Источник закрыт доступом", "http:4",           "нет адреса для автоматической загрузки",
    "dl:size",                  "в архиве нет",     "архив не читается",
    "Автоматическая установка", "net:cert",
};

// Looks at the name itself without following a link, so a link whose target is gone still counts
// as something in the way.
bool exists_here(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A file left under its final name that does not count: when it is the
// longer of it and the partial file, the download goes on from it.
void reuse_leftovers(const fs::path& folder, const ModelCatalogEntry& entry) {
    for (const auto& asset : entry.assets) {
        const fs::path final_file = folder / asset.name;
        if (!exists_here(final_file) || model_asset_present(folder, asset)) continue;
        const fs::path part = asset_part_path(folder, asset);
        const std::uint64_t size = file_bytes(final_file);
        // With 600 bytes under the final name and 400 in the partial file, the 600 become the new
        // partial file. At equal length, or when the final file is empty, the partial file wins
        // and the other is deleted.
        if (size > 0 && (!exists_here(part) || size > file_bytes(part))) {
            base::file_io::remove_file(part);
            std::error_code ec;
            fs::rename(final_file, part, ec);
        } else {
            base::file_io::remove_file(final_file);
        }
    }
}

// A file another model of the catalogue already holds at its exact size.
void copy_from_siblings(const fs::path& files, const fs::path& folder, const ModelCatalogEntry& entry) {
    // Holding the shared pointer keeps this table alive for the whole loop, even if another one is
    // put in force meanwhile.
    const auto catalog = model_catalog();
    for (const auto& asset : entry.assets) {
        // Without an installed size there is nothing to compare siblings by. The test also matters
        // below: file_bytes gives 0 for a missing file, which would otherwise equal an unknown
        // size.
        if (asset.installed_size == 0 || model_asset_present(folder, asset)) continue;
        const fs::path target = folder / asset.name;
        for (const auto& other : *catalog) {
            if (other.id == entry.id) continue;
            const fs::path source = model_dir(files, other.id) / asset.name;
            if (file_bytes(source) != asset.installed_size) continue;
            std::error_code ec;
            fs::create_directories(target.parent_path(), ec);
            if (!ec) fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
            // One good copy is enough. After a failed one the incomplete target is removed and the
            // next sibling gets its turn.
            if (!ec) break;
            base::file_io::remove_file(target);
        }
    }
}

// The catalogue's digest as the comparison wants it.
ModelAsset normalised(ModelAsset asset) {
    asset.sha256 = lowercase_ascii(trim_unicode(asset.sha256));
    return asset;
}

// The mirror's record for one file: for code only another address, never
// another digest or size; for data its own digest and size when it has them.
std::optional<MirrorAsset> mirror_for(const MirrorList& mirror, const ModelCatalogEntry& entry,
                                      const ModelAsset& asset) {
    auto record = mirror_lookup(mirror.records, entry.id, asset);
    if (!record) return std::nullopt;
    const std::string digest = lowercase_ascii(trim_unicode(record->sha256));
    if (!asset_is_code(asset)) {
        record->sha256 = digest;
        return record;
    }
    // A differing digest means the mirror holds another build of the code. Returning nothing sends
    // the fetch back to the catalogue's own address; a record without a digest is accepted and
    // gets the catalogue's digest below.
    if (!digest.empty() && digest != asset.sha256) {
        net::netlog_push(fmt::format("{}: у зеркала другая контрольная сумма — файл берётся из источника каталога",
                                     asset.name));
        return std::nullopt;
    }
    record->sha256 = asset.sha256;
    record->size = asset.download_size;
    return record;
}

base::Error cancelled() { return base::Error{"task was cancelled"}; }

// Installations of one model wait for each other, in the order they came.
class InstallGate {
public:
    // A key in the map means that an installation of this model is running, and its queue holds
    // those waiting. If A, B and C ask for one id, A starts at once while B and C are queued, and
    // each leave starts one more.
    void enter(const std::string& id, std::function<void()> start) {
        {
            std::lock_guard lock(mutex_);
            auto [it, fresh] = waiting_.try_emplace(id);
            if (!fresh) {
                it->second.push_back(std::move(start));
                return;
            }
        }
        // Called with the lock released: a start that fails immediately calls leave on the same
        // thread, which would lock the same mutex again.
        start();
    }

    void leave(const std::string& id) {
        std::function<void()> next;
        {
            std::lock_guard lock(mutex_);
            auto it = waiting_.find(id);
            if (it == waiting_.end()) return;
            if (it->second.empty()) {
                waiting_.erase(it);
                return;
            }
            // The key stays in the map while the next one starts, so a newcomer cannot slip in
            // ahead of it.
            next = std::move(it->second.front());
            it->second.pop_front();
        }
        next();
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<std::function<void()>>> waiting_;
};

InstallGate& install_gate() {
    static InstallGate gate;
    return gate;
}

// One installation from start to finish. The tasks and timers hold a shared pointer to it, which
// keeps it alive between steps without any other owner.
class Installer : public std::enable_shared_from_this<Installer> {
public:
    Installer(ModelInstallArgs args, InstallReport report, InstallDone done, InstallClock clock)
        : args_(std::move(args)), report_(std::move(report)), done_(std::move(done)), clock_(std::move(clock)) {}

    void begin() {
        auto self = shared_from_this();
        if (!base::Runtime::global().spawn_blocking([self] { self->prepare(); })) finish(std::unexpected(cancelled()));
    }

private:
    void prepare() {
        auto entry = model_entry(args_.id);
        if (!entry) return finish(base::fail(fmt::format("неизвестная модель: {}", args_.id)));
        if (entry->manual_install) {
            return finish(base::fail(fmt::format("Автоматическая установка для «{}» выключена. Веса ставятся вручную: {}",
                                                 entry->label, entry->manual_url)));
        }
        entry_ = std::move(*entry);
        auto files = models_root();
        if (!files) return finish(std::unexpected(files.error()));
        auto folder = model_dir_create(*files, entry_.id);
        if (!folder) return finish(std::unexpected(folder.error()));
        folder_ = std::move(*folder);

        // Leftovers are turned into partial files before copying, because a failed copy deletes
        // whatever stands under the final name. The missing files are counted only after both
        // steps, so nothing found on the disk is downloaded.
        reuse_leftovers(folder_, entry_);
        copy_from_siblings(*files, folder_, entry_);
        for (const auto& asset : entry_.assets) {
            if (!model_asset_present(folder_, asset)) missing_.push_back(normalised(asset));
        }
        if (missing_.empty()) return finish({});

        mirror_ = read_mirror_list();
        if (report_.opened) report_.opened(missing_.size(), mirror_state_text(mirror_.state));
        start_file();
    }

    void start_file() {
        if (index_ == missing_.size()) return finish({});
        const ModelAsset& asset = missing_[index_];
        auto mirror = mirror_for(mirror_, entry_, asset);
        if (!mirror && base::text::is_blank(asset.url)) {
            // Without the list it is not known whether the file has an address:
            // the failure is the connection's, which a later try may get past.
            if (mirror_.state == MirrorState::down) {
                return finish(base::fail(mirror_.failure.empty() ? std::string("net:other") : mirror_.failure));
            }
            return finish(base::fail(fmt::format("У «{}» нет адреса для автоматической загрузки — файл кладут вручную: {}",
                                                 asset.name, entry_.manual_url)));
        }
        // Checked after the mirror is chosen, so code without a catalogue digest is refused
        // whichever address would have served it.
        if (asset_is_code(asset) && asset.sha256.empty()) {
            return finish(base::fail(
                fmt::format("«{}» не устанавливается: у файла нет контрольной суммы в каталоге", asset.name)));
        }
        fetch_ = ModelFetch{entry_, asset, std::move(mirror), folder_, args_.token, index_, missing_.size()};
        // Each file starts with a fresh rule; failures of the previous one do not shorten its
        // chances.
        retry_ = RetryRule{};
        attempt();
    }

    void attempt() {
        const ModelFetchReport report = report_.file ? report_.file(fetch_) : ModelFetchReport{};
        net::DlOptions options;
        options.stall_limit = clock_.stall_limit;
        options.stop = base::Runtime::global().stop_token();
        auto fetched = fetch_model_asset(fetch_, report, options);
        bool cleaned = false;
        // A partial file the server counts as complete: the unpacking failed
        // after the whole package arrived. It is finished from the disk, or
        // deleted when it does not check out.
        const fs::path part = asset_part_path(folder_, fetch_.asset);
        if (!fetched && fetched.error().message == "http:416" && exists_here(part)) {
            fetched = finish_model_asset(fetch_, report);
            // True when finishing found the partial file bad and deleted it. The next attempt then
            // starts from nothing, so it is worth making even if the error text, such as
            // "dl:size", is otherwise final.
            cleaned = !fetched && !exists_here(part);
        }
        if (fetched) {
            ++index_;
            return start_file();
        }
        retry(fetched.error().message, cleaned || download_error_retryable(fetched.error().message));
    }

    void retry(const std::string& error, bool retryable) {
        const std::uint64_t part_size = asset_part_size(folder_, fetch_.asset);
        auto& runtime = base::Runtime::global();
        auto pause = retry_.after_failure(part_size, retryable);
        if (!pause || runtime.stopping()) {
            const std::uint64_t expected = fetch_.asset.download_size;
            // The share of the file on disk when giving up: 250 of 1000 bytes gives 0.25, and an
            // unknown size gives 0.
            const double ratio = expected == 0 ? 0.0 : static_cast<double>(part_size) / static_cast<double>(expected);
            if (report_.failed) report_.failed(fetch_, ratio, error);
            return finish(base::fail(error));
        }
        const auto wait = clock_.wait ? clock_.wait(*pause) : std::chrono::steady_clock::duration(*pause);
        auto self = shared_from_this();
        // The pause is spent on a timer, so no thread of the blocking pool is held while waiting.
        runtime.after(wait, [self] {
            if (!base::Runtime::global().spawn_blocking([self] { self->attempt(); })) {
                self->finish(std::unexpected(cancelled()));
            }
        });
    }

    // The result is delivered before the gate opens, so the caller hears of this installation
    // before the next one for the same id begins. A path that ended without coming here would
    // leave the later ones waiting forever.
    void finish(base::Result<void> result) {
        if (done_) done_(std::move(result));
        done_ = nullptr;
        install_gate().leave(args_.id);
    }

    ModelInstallArgs args_;
    InstallReport report_;
    InstallDone done_;
    InstallClock clock_;
    ModelCatalogEntry entry_;
    fs::path folder_;
    std::vector<ModelAsset> missing_;
    MirrorList mirror_;
    std::size_t index_ = 0;
    ModelFetch fetch_;
    RetryRule retry_;
};

}  // namespace

void model_install(ModelInstallArgs args, InstallReport report, InstallDone done, InstallClock clock) {
    // Copied first, because args is moved into the installer on the next line while the gate still
    // needs the id.
    const std::string id = args.id;
    auto installer = std::make_shared<Installer>(std::move(args), std::move(report), std::move(done), std::move(clock));
    install_gate().enter(id, [installer] { installer->begin(); });
}

bool download_error_retryable(std::string_view error) {
    return std::none_of(std::begin(kFinalMarkers), std::end(kFinalMarkers),
                        [&](std::string_view marker) { return error.find(marker) != std::string_view::npos; });
}

std::uint64_t asset_part_size(const fs::path& folder, const ModelAsset& asset) {
    return file_bytes(asset_part_path(folder, asset));
}

// Decides by the file name alone, in any letter case and without its subfolder. The answer matters
// in two places: a mirror may not change the digest of code, and code without a digest is not
// installed.
bool asset_is_code(const ModelAsset& asset) {
    const std::string name = lowercase_ascii(fs::path(asset.name).filename().string());
    for (std::string_view end : {".dll", ".exe", ".dylib", ".so"}) {
        if (name.ends_with(end)) return true;
    }
    // A versioned shared object: "libx.so.1", "libx.so.1.30.0".
    const auto at = name.rfind(".so.");
    // In "libonnxruntime.so.1" only "1" follows the last ".so.", so it counts as code.
    // "libx.so.bak" does not, and neither does a name that ends right after ".so.".
    if (at == std::string::npos || at + 4 == name.size()) return false;
    return name.find_first_not_of("0123456789.", at + 4) == std::string::npos;
}

std::optional<milliseconds> RetryRule::after_failure(std::uint64_t part_size, bool retryable) {
    if (first_) {
        first_ = false;
        fruitless_ = 0;
    } else if (part_size > last_size_) {
        fruitless_ = 0;
    } else {
        ++fruitless_;
    }
    if (fruitless_ > 3 || !retryable) return std::nullopt;
    // Stored even when the size has shrunk: after a deleted partial file, progress is measured
    // from 0 again.
    last_size_ = part_size;
    if (fruitless_ == 0) return milliseconds(1500);
    const unsigned doublings = std::min(fruitless_ - 1, 5u);
    return std::min(milliseconds(10000) * (1u << doublings), milliseconds(180000));
}

}  // namespace qn::models
