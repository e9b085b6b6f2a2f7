/*
 * Installs a downloaded encoder build and reports what is installed against what is offered.
 * ffmpeg_fetch works in a staging folder beside the install folder: it prepares the folder,
 * completes the archive, checks its digest, unpacks it, and only then swaps the folders, so a
 * failure before the swap leaves the installed build untouched. A part kept in staging lets a
 * later fetch resume. After the swap the tools remembered in FfmpegState are dropped, because they
 * may describe the previous build. ffmpeg_fetch_joined lets simultaneous callers share one run.
 */
#include "media/encoder/tool_install.h"

#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/joined_runs.h"
#include "base/runtime.h"
#include "base/text.h"
#include "media/encoder/resolution.h"
#include "media/encoder/tool_places.h"
#include "media/encoder/tool_status.h"
#include "net/netlog.h"
#include "net/sha256.h"
#include "net/unpack.h"
#include "storage/atomic.h"

namespace qn::media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view version_file = "version.txt";
constexpr std::string_view license_file = "LICENSE.txt";
// Tells which version the partial archive belongs to. It exists only while staging; version.txt is
// the lasting record inside the install folder.
constexpr std::string_view staged_version_file = "_version";
constexpr std::string_view archive_part_file = "_archive.part";
constexpr unsigned range_not_satisfiable = 416;

void remove_tree(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

void remove_one(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// A blank file gives an empty string, not none, so callers that need content must test for it
// themselves.
std::optional<std::string> read_trimmed(const fs::path& file) {
    auto text = base::file_io::read_all(file);
    if (!text || !base::text::is_valid_utf8(*text)) return std::nullopt;
    return std::string(base::text::trim_unicode(*text));
}

// Zero also stands for a missing path or something that is not a regular file, so callers must not
// take it for a real match.
std::uint64_t file_size_or_zero(const fs::path& path) {
    auto info = base::file_read::path_info(path);
    if (!info || info->kind != base::file_read::FileKind::regular) return 0;
    return info->size;
}

// Only the expected digest is trimmed, and letter case is ignored: "AB12" followed by a newline
// matches "ab12".
bool digest_matches(std::string_view actual, std::string_view expected) {
    expected = base::text::trim_unicode(expected);
    return actual.size() == expected.size() &&
           base::text::lowercase_ascii(actual) == base::text::lowercase_ascii(expected);
}

// The status is taken without following links, so a link named like a program does not count as
// one.
bool is_program(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(fs::symlink_status(path, error));
}

// An error without a number becomes EIO, so a failure cannot be passed on as 0.
int errno_of(const std::error_code& error) { return error.value() != 0 ? error.value() : EIO; }

// The staging folder keeps a part of the same version for resuming; anything
// else there is thrown away.
base::Result<void> prepare_staging(const fs::path& staging, const FfmpegBuild& build) {
    const auto staged = read_trimmed(staging / staged_version_file);
    // A missing or unreadable marker counts as another version: a part of unknown origin must not
    // be continued with bytes of this build.
    if (!staged || *staged != build.version) remove_tree(staging);
    std::error_code error;
    fs::create_directories(staging, error);
    if (error) return base::fail(ffmpeg_io_error(errno_of(error)));
    (void)storage::atomic_write(staging / staged_version_file, build.version);
    return {};
}

// The server's total wins over the manifest's size, and -1 avoids dividing by zero when both are
// 0. With 30 bytes done, total 0 and size 120 the ratio is 0.25.
double download_ratio(std::uint64_t done, std::uint64_t total, std::uint64_t size) {
    const std::uint64_t whole = total != 0 ? total : size;
    if (whole == 0) return -1.0;
    return static_cast<double>(done) / static_cast<double>(whole);
}

// The archive part complete on disk: downloaded now, or already whole from
// an earlier attempt (a part as long as the build, or a range the server
// finds past the end).
base::Result<void> download_archive(const FfmpegBuild& build, const fs::path& part, const FetchProgress& progress,
                                    const FetchHooks& hooks) {
    // Without the size > 0 test, a missing part (0) would equal an unknown size (0) and pass as
    // complete. A part accepted here still has to pass the digest check.
    if (build.size > 0 && file_size_or_zero(part) == build.size) return {};
    auto on_progress = [&](std::uint64_t done, std::uint64_t total) {
        if (progress) progress(download_ratio(done, total, build.size));
    };
    auto done = hooks.download(tool_request(build.url), part, "ffmpeg", on_progress);
    if (!done) {
        const auto& e = done.error();
        if (e.kind == net::DlError::Kind::io) return base::fail(ffmpeg_io_error(e.errnum));
        // The server has nothing beyond the end of the part, so the part is taken as whole. If it
        // is in fact wrong, check_digest deletes it and the next fetch starts from nothing.
        if (e.kind == net::DlError::Kind::http && e.status == range_not_satisfiable && file_size_or_zero(part) > 0) {
            return {};
        }
        return base::fail(net::dl_error_text(e));
    }
    // A transfer that ended early, say 40 of 100 bytes, is a failure, but the part stays for the
    // next fetch to continue. A total of 0 means unknown and cannot be judged.
    if (done->total != 0 && done->received < done->total) {
        net::netlog_push(fmt::format("ffmpeg: сервер отдал {} из {} — докачается", done->received, done->total));
        return base::fail("net:timeout");
    }
    return {};
}

// On a mismatch the whole staging folder goes: a kept part of full length would skip the download
// next time and fail here again. When the digest cannot be computed, the part stays.
base::Result<void> check_digest(const fs::path& part, const fs::path& staging, const FfmpegBuild& build) {
    auto digest = net::sha256_file(part);
    if (!digest) return std::unexpected(digest.error());
    if (digest_matches(*digest, build.sha256)) return {};
    net::netlog_push("ffmpeg: сумма не сошлась, скачанное удалено");
    remove_tree(staging);
    return base::fail("ffmpeg:sum");
}

// The two programs at the top of the staging folder, with the notice and
// the version beside them.
base::Result<void> unpack_programs(const fs::path& part, const fs::path& staging, const FfmpegBuild& build) {
    auto written = net::unzip_archive(part, staging,
                                      net::ProgramNames{{std::string(ffmpeg_program), std::string(ffprobe_program)}});
    if (!written) return std::unexpected(written.error());
    // The staging folder itself becomes the install folder, so the archive and its marker must be
    // gone before the swap.
    remove_one(part);
    remove_one(staging / staged_version_file);
    // The count is tested as well, because programs left by an earlier interrupted unpacking could
    // satisfy the file tests alone. Both programs are required, since a candidate without a
    // working ffprobe is passed over in the search.
    if (*written == 0 || !is_program(staging / ffmpeg_program) || !is_program(staging / ffprobe_program)) {
        remove_tree(staging);
        return base::fail("ffmpeg:empty");
    }
    (void)storage::atomic_write(staging / license_file, ffmpeg_notice());
    (void)storage::atomic_write(staging / version_file, build.version);
    return {};
}

// One instance for the process, created on first use, so that all callers meet in the same set of
// runs.
base::JoinedRuns<base::Result<std::string>>& fetches() {
    static base::JoinedRuns<base::Result<std::string>> runs;
    return runs;
}

}  // namespace

std::optional<std::string> read_ffmpeg_version(const fs::path& folder) {
    auto text = read_trimmed(folder / version_file);
    if (!text || text->empty()) return std::nullopt;
    return text;
}

// `have` covers every place the tool may be, while `have_version` comes only from downloaded
// copies. A tool found on the search path alone therefore gives have = true, no version and no
// update.
base::Result<FfmpegOffer> ffmpeg_offer(const MediaEnv& env, FfmpegState& state) {
    auto install = ffmpeg_install_dir(env);
    if (!install) return std::unexpected(install.error());
    FfmpegOffer offer;
    offer.have_version = read_ffmpeg_version(*install);
    if (!offer.have_version) {
        if (auto roaming = roaming_ffmpeg_dir(env)) offer.have_version = read_ffmpeg_version(*roaming);
    }
    // May start programs and wait for their version checks when nothing is cached.
    offer.have = ensure_ffmpeg(env, state).has_value();
    const FfmpegBuild build = fetch_ffmpeg_manifest();
    offer.can_download = build_usable(build);
    offer.version = build.version;
    offer.bytes = build.size;
    // Versions are compared for difference, not order: with 7.1 installed and 7.0 offered, this is
    // still an update.
    offer.update = offer.can_download && offer.have_version && !build.version.empty() &&
                   *offer.have_version != build.version;
    return offer;
}

std::string ffmpeg_io_error(int errnum) {
    switch (errnum) {
        case ENOSPC:
        case EDQUOT:
            return "ffmpeg:disk";
        case EACCES:
        case EPERM:
        case EROFS:
            return "ffmpeg:denied";
        default:
            return "ffmpeg:io:" + base::os_error(errnum).message;
    }
}

int rename_with_retry(const fs::path& from, const fs::path& to, const RenameFn& rename, const SleepFn& sleep) {
    int error = 0;
    for (int attempt = 1; attempt <= rename_attempts; ++attempt) {
        error = rename(from, to);
        if (error == 0) return 0;
        const bool passing = error == EACCES || error == EPERM || error == EBUSY;
        // The last attempt returns without sleeping, so 12 attempts wait at most 11 × 250 ms =
        // 2.75 s.
        if (!passing || attempt == rename_attempts) return error;
        sleep(rename_wait);
    }
    return error;
}

base::Result<void> swap_ffmpeg_dir(const fs::path& install, const fs::path& staging, const RenameFn& rename,
                                   const SleepFn& sleep) {
    const fs::path old = ffmpeg_old_dir(install);
    // A leftover from an earlier swap must go first, since a folder cannot be renamed onto one
    // that has contents.
    remove_tree(old);
    std::error_code error;
    // On a first install there is nothing to move aside. A dangling link still counts as present,
    // because links are not followed.
    if (fs::exists(fs::symlink_status(install, error))) {
        if (int failed = rename_with_retry(install, old, rename, sleep); failed != 0) {
            return base::fail(ffmpeg_io_error(failed));
        }
    }
    if (int failed = rename_with_retry(staging, install, rename, sleep); failed != 0) {
        (void)rename(old, install);
        return base::fail(ffmpeg_io_error(failed));
    }
    remove_tree(old);
    return {};
}

FetchHooks FetchHooks::real() {
    FetchHooks hooks;
    hooks.download = [](net::HttpRequest request, const fs::path& part, std::string_view label,
                        const net::DlProgress& progress) {
        return net::download_resumable(std::move(request), part, label, progress);
    };
    // The number must be 0 or an errno value, as rename_with_retry decides by it whether to try
    // again.
    hooks.rename = [](const fs::path& from, const fs::path& to) { return base::file_io::rename_path(from, to); };
    hooks.sleep = [](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); };
    return hooks;
}

base::Result<std::string> ffmpeg_fetch(const MediaEnv& env, FfmpegState& state, const FetchProgress& progress,
                                       const FetchHooks& hooks) {
    const FfmpegBuild build = fetch_ffmpeg_manifest();
    // Checked before anything on disk is touched.
    if (!build_usable(build)) return base::fail("ffmpeg:unset");
    auto install = ffmpeg_install_dir(env);
    if (!install) return std::unexpected(install.error());
    const fs::path staging = ffmpeg_staging_dir(*install);
    const fs::path part = staging / archive_part_file;

    if (auto ready = prepare_staging(staging, build); !ready) return std::unexpected(ready.error());
    if (progress) progress(0.0);
    if (auto got = download_archive(build, part, progress, hooks); !got) return std::unexpected(got.error());
    if (auto sum = check_digest(part, staging, build); !sum) return std::unexpected(sum.error());
    if (auto unpacked = unpack_programs(part, staging, build); !unpacked) return std::unexpected(unpacked.error());
    if (auto swapped = swap_ffmpeg_dir(*install, staging, hooks.rename, hooks.sleep); !swapped) {
        return std::unexpected(swapped.error());
    }
    // The older copy goes only once the new build is in place, so a failed fetch does not cost the
    // user a working tool.
    if (auto roaming = roaming_ffmpeg_dir(env)) remove_tree(*roaming);
    forget_ffmpeg_tools(state);
    // The download alone can already have reported 1.0 with unpacking and the swap still ahead;
    // only the returned result tells that the install is done.
    if (progress) progress(1.0);
    return base::text::to_valid_utf8((*install / ffmpeg_program).string());
}

// Progress belongs to the caller whose fetch runs; one that joins it gets the result through
// `done` but no ratios.
void ffmpeg_fetch_joined(const MediaEnv& env, FfmpegState& state, const FetchProgress& progress,
                         std::function<void(base::Result<std::string>)> done) {
    fetches().run(
        "",
        [&] {
            // Set beforehand, so a fetch that stops without giving a result still hands an error
            // to everyone waiting.
            base::Result<std::string> result = base::fail("ffmpeg:io:the download stopped unexpectedly");
            (void)base::run_guarded([&] { result = ffmpeg_fetch(env, state, progress); });
            return result;
        },
        [done = std::move(done)](const base::Result<std::string>& result) { done(result); });
}

}  // namespace qn::media
