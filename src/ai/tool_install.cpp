/*
 * Installs a catalogue tool by downloading its archive, checking it and unpacking it into the
 * tool's own folder. tool_install moves the work to the blocking pool, tool_install_run checks the
 * entry and prepares the folder, and ToolInstall tries the source addresses in order. A partial
 * archive and a note of its address lie in that folder, so a later run can continue the same
 * source. Nothing is unpacked before the size and digest checks have passed.
 */
#include "ai/tool_install.h"

#include <optional>
#include <system_error>
#include <utility>

#include <fmt/core.h>

#include "ai/tools.h"
#include "base/file_io.h"
#include "base/file_read.h"
#include "base/joined_runs.h"
#include "base/runtime.h"
#include "base/text.h"
#include "fb/host_part.h"
#include "models/model_files.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/netlog.h"
#include "net/unpack.h"
#include "storage/atomic.h"

namespace qn::ai {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUserAgent = "QN-Veduzade";
constexpr std::chrono::hours kRequestLimit{2};
constexpr unsigned kRangeNotSatisfiable = 416;

// Errors are dropped on purpose: a file that is already gone is the wanted result.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// None for a missing path or anything but a regular file; the retry logic counts that as zero
// bytes.
std::optional<std::uint64_t> size_of(const fs::path& path) {
    auto info = base::file_read::link_info(path);
    if (!info || info->kind != base::file_read::FileKind::regular) return std::nullopt;
    return info->size;
}

bool regular_file_at(const fs::path& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link to a program does not count as a regular
    // file.
    return fs::is_regular_file(fs::symlink_status(path, ec));
}

// What one source came to.
struct SourceEnd {
    // A delivered archive has passed its checks; failed moves on to the next address; final ends
    // the whole installation without trying the others.
    enum class Kind { delivered, failed, final } kind = Kind::failed;
    std::string error;
};

// One installation, used for a single run. It keeps references to the entry, progress and clock,
// so the caller's objects must outlive it.
class ToolInstall {
public:
    ToolInstall(const ToolCatalogEntry& entry, fs::path folder, const ToolProgress& progress,
                const ToolInstallClock& clock)
        : entry_(entry),
          asset_(platform_asset(entry)),
          digest_(base::text::lowercase_ascii(base::text::trim_unicode(asset_.sha256))),
          folder_(std::move(folder)),
          part_(folder_ / std::string(kArchivePartFile)),
          note_(folder_ / std::string(kArchiveUrlFile)),
          progress_(progress),
          clock_(clock) {}

    base::Result<std::string> run() {
        report(0.0, 0);
        // Stays the answer when the catalogue lists no address for this platform.
        std::string last_error = "dl:none";
        bool delivered = false;
        for (const auto& url : asset_.urls) {
            const SourceEnd end = from_source(url);
            if (end.kind == SourceEnd::Kind::final) return base::fail(end.error);
            if (end.kind == SourceEnd::Kind::delivered) {
                delivered = true;
                break;
            }
            last_error = end.error;
            journal("{}: {} не отдал ({}), следующий адрес", asset_.asset, fb::url_host_part(url), end.error);
        }
        if (!delivered) {
            // Only the last source's error is reported. "http:404" loses its first five
            // characters, and the sentence names 404 with the page for a manual download.
            if (last_error.starts_with("http:")) {
                return base::fail(fmt::format("сервер ответил {} — поставьте вручную: {}", last_error.substr(5),
                                              entry_.release_page));
            }
            return base::fail(last_error);
        }
        // The version file below is written only after this succeeds, so a failed unpacking does
        // not record the new version.
        if (auto placed = unpack(); !placed) return std::unexpected(placed.error());
        (void)storage::atomic_write(folder_ / std::string(kVersionFile), asset_.version);
        report(1.0, 1);
        return base::text::to_valid_utf8((folder_ / platform_program(entry_)).string());
    }

private:
    template <class... Args>
    static void journal(fmt::format_string<Args...> format, Args&&... args) {
        net::netlog_push(fmt::format(format, std::forward<Args>(args)...));
    }

    // The last two numbers are finished tools out of one: the count stays 0 during the download
    // and becomes 1 at the end.
    void report(double ratio, std::uint64_t done) const {
        if (progress_) progress_(entry_.id, entry_.label, ratio, done, 1);
    }

    // A partial archive of another source is never continued.
    void claim_partial_for(const std::string& url) const {
        // The note is what ties the partial archive to an address. A missing or different note
        // drops the archive, because joining bytes from two sources would give a broken file. The
        // new note is written before the download, so an interrupted one can be continued.
        auto noted = base::file_io::read_all(note_);
        if (!noted || base::text::trim_unicode(*noted) != url) remove_quietly(part_);
        (void)storage::atomic_write(note_, url);
    }

    std::expected<net::DlDone, net::DlError> download(const std::string& url) const {
        net::HttpRequest request;
        request.url = url;
        request.client = net::client_for_url(url);
        request.headers.emplace_back("User-Agent", std::string(kUserAgent));
        net::DlOptions options;
        options.stall_limit = clock_.stall_limit;
        options.overall = kRequestLimit;
        options.stop = base::Runtime::global().stop_token();
        auto on_progress = [this](std::uint64_t done, std::uint64_t total) {
            // A ratio of -1 means that the total is unknown; 30 of 120 bytes gives 0.25.
            report(total == 0 ? -1.0 : static_cast<double>(done) / static_cast<double>(total), 0);
        };
        return net::download_resumable(std::move(request), part_, asset_.asset, on_progress, options);
    }

    // A range past the end of a partial archive as long as the catalogue's:
    // the download had ended before the installation was cut short.
    bool complete_before(const net::DlError& error) const {
        // With a catalogue size of 5,000 and 5,000 bytes on disk, a 416 reply means there was
        // nothing left to fetch, and the archive goes on to the checks. A catalogue size of 0
        // means unknown and never matches.
        return error.kind == net::DlError::Kind::http && error.status == kRangeNotSatisfiable && asset_.size != 0 &&
               size_of(part_) == asset_.size;
    }

    // The size, then the catalogue's digest; a failed check deletes the
    // archive and its note.
    base::Result<void> check() const {
        const auto size = size_of(part_);
        base::Result<void> passed;
        // A missing file has no size and therefore differs from any known one, so it fails here as
        // well.
        if (asset_.size != 0 && size != asset_.size) {
            passed = base::fail("dl:sum:" + asset_.asset);
        } else {
            passed = models::verify_download_sha256(part_, digest_, asset_.asset);
        }
        if (!passed) {
            // Both go together: a kept archive that failed its check would only be continued and
            // fail again.
            remove_quietly(part_);
            remove_quietly(note_);
        }
        return passed;
    }

    SourceEnd from_source(const std::string& url) {
        claim_partial_for(url);
        for (int attempt = 1;; ++attempt) {
            // Measured before each attempt, to tell afterwards whether it brought any new bytes.
            const std::uint64_t before = size_of(part_).value_or(0);
            auto done = download(url);
            std::optional<net::DlError> failure;
            if (!done && !complete_before(done.error())) {
                failure = done.error();
            } else if (done && done->total != 0 && done->received < done->total) {
                // A download that reports success but fell short of its announced total is treated
                // as cut off, and may be continued.
                failure = net::DlError::of_code("dl:cut");
            }
            if (!failure) {
                // A failed check is not tried again here; the next address starts from an empty
                // archive.
                if (auto checked = check(); !checked) return {SourceEnd::Kind::failed, checked.error().message};
                remove_quietly(note_);
                journal("{}: получен с {}, sha256 сошлась", asset_.asset, fb::url_host_part(url));
                return {SourceEnd::Kind::delivered, {}};
            }
            std::string text = net::dl_error_text(*failure);
            // Neither a refused certificate nor the end of the program is mended by another try.
            if (text == "net:cert" || text == "dl:cancelled") return {SourceEnd::Kind::final, std::move(text)};
            // Another try is worth it only for a broken transfer that made progress. An HTTP
            // refusal, an attempt without new bytes or the last allowed attempt hands over to the
            // next source.
            const bool grew = size_of(part_).value_or(0) > before;
            if (failure->kind == net::DlError::Kind::http || !grew || attempt >= kToolAttemptsPerUrl) {
                return {SourceEnd::Kind::failed, std::move(text)};
            }
            pause();
        }
    }

    void pause() const {
        // A pause supplied with the clock replaces the real wait, which otherwise ends early when
        // the program stops.
        if (clock_.pause) {
            clock_.pause(kToolRetryPause);
        } else {
            (void)base::sleep_unless_stopped(kToolRetryPause, base::Runtime::global().stop_token());
        }
    }

    base::Result<std::size_t> unpack_archive() const {
#if defined(_WIN32)
        const net::KeepRule keep;
#else
        // Outside Windows, unpacking is narrowed by a rule built from the platform's program name.
        const net::KeepRule keep = net::KeepRule::program_with_libraries(platform_program(entry_));
#endif
        if (models::is_tar_gz_name(asset_.asset)) return net::untar_archive(part_, folder_, keep);
        return net::unzip_archive(part_, folder_, keep);
    }

    base::Result<void> unpack() const {
        auto placed = unpack_archive();
        // The archive and its note go before the result is looked at, so a failed unpacking leaves
        // neither behind and the next run downloads afresh.
        remove_quietly(part_);
        remove_quietly(note_);
        if (!placed) return std::unexpected(placed.error());
        if (*placed == 0) {
            return base::fail(fmt::format("в архиве не нашлось программ — поставьте вручную: {}", entry_.release_page));
        }
        // Files may have been unpacked without the expected program among them, so its presence is
        // checked separately from the count.
        if (!regular_file_at(folder_ / platform_program(entry_))) {
            return base::fail(fmt::format("в архиве нет {} — поставьте вручную: {}", platform_program(entry_),
                                          entry_.release_page));
        }
        return {};
    }

    // Members are initialised in this order: the digest is made from the asset, and both file
    // paths from the folder. Moving a field above the one it is built from would read an
    // uninitialised member.
    const ToolCatalogEntry& entry_;
    const ToolAsset& asset_;
    const std::string digest_;
    const fs::path folder_;
    const fs::path part_;
    const fs::path note_;
    const ToolProgress& progress_;
    const ToolInstallClock& clock_;
};

// One registry for the whole process, created at first use; tool_install files its runs there
// under the tool's id.
base::JoinedRuns<base::Result<std::string>>& installations() {
    static base::JoinedRuns<base::Result<std::string>> runs;
    return runs;
}

}  // namespace

// Runs the whole installation on the calling thread and returns the program's path. The entry and
// its digest are checked before any folder is made, so a refused tool leaves nothing on disk.
base::Result<std::string> tool_install_run(const storage::StorageEnv& env, std::string_view id,
                                           const ToolProgress& progress, const ToolInstallClock& clock) {
    const auto entry = tool_entry(id);
    if (!entry) return base::fail(fmt::format("неизвестный инструмент: {}", id));
    // The archive holds code to be run: only the digest compiled in (or of
    // the test catalogue) vouches for it, never one a server names.
    if (base::text::is_blank(platform_asset(*entry).sha256)) {
        return base::fail(fmt::format("«{}» не устанавливается: у архива нет контрольной суммы в каталоге",
                                      platform_asset(*entry).asset));
    }
    auto tools = tools_dir(env);
    if (!tools) return std::unexpected(tools.error());
    const fs::path folder = *tools / entry->id;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return ToolInstall(*entry, folder, progress, clock).run();
}

void tool_install(ToolInstallArgs args, ToolProgress progress, ToolInstallDone done, ToolInstallClock clock) {
    // The callback is copied, not moved, because it is needed again below if the pool refuses the
    // task.
    auto task = [args = std::move(args), progress = std::move(progress), done, clock = std::move(clock)] {
        installations().run(
            args.id,
            [&] {
                // This text stays the answer if the guarded call ends without assigning a result,
                // so the callback still gets a failure to report.
                base::Result<std::string> result = base::fail("the installation stopped unexpectedly");
                (void)base::run_guarded([&] { result = tool_install_run(storage::storage_env(), args.id, progress, clock); });
                return result;
            },
            done);
    };
    if (!base::Runtime::global().spawn_blocking(std::move(task))) done(base::fail("task was cancelled"));
}

}  // namespace qn::ai
