/*
 * Creates temporary files under random names and removes those that earlier runs left behind.
 * create_own draws names until an exclusive create succeeds; the sweeps recognise the same name
 * pattern and compare modification times with a start time taken once at load. Name check and time
 * check belong together: the first spares foreign files, the second spares files written during
 * this run.
 */
#include "base/temp_files.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <mutex>
#include <random>
#include <set>
#include <system_error>

#include "base/file_io.h"

namespace qn::base::temp_files {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

// Taken when the program is loaded, from the coarse clock the kernel stamps
// file times with: a file written by this run is never older.
timespec coarse_now() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now;
}
const timespec started_at = coarse_now();

// Strictly older: a file stamped in the same clock tick as the start is kept.
bool before_start(const timespec& t) {
    return t.tv_sec < started_at.tv_sec || (t.tv_sec == started_at.tv_sec && t.tv_nsec < started_at.tv_nsec);
}

bool is_alnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

std::string random_suffix() {
    // One engine per thread, so drawing needs no lock.
    thread_local std::mt19937 engine{std::random_device{}()};
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    std::string out(suffix_length, ' ');
    for (char& c : out) c = alphabet[pick(engine)];
    return out;
}

std::string own_name(std::string_view suffix) { return std::string(own_prefix) + std::string(suffix); }

bool is_own_name(std::string_view name) {
    if (name.size() != own_prefix.size() + suffix_length || !name.starts_with(own_prefix)) return false;
    for (char c : name.substr(own_prefix.size())) {
        if (!is_alnum(c)) return false;
    }
    return true;
}

std::expected<TempFile, TempFailure> create_own(const fs::path& folder, const std::function<std::string()>& suffixes,
                                                unsigned mode, int attempts) {
    // This is what comes back when attempts is zero or less: no name was tried, so the path is the
    // folder.
    TempFailure failure{EEXIST, folder};
    for (int attempt = 0; attempt < attempts; ++attempt) {
        fs::path candidate = folder / own_name(suffixes());
        auto fd = file_io::create_exclusive(candidate, mode);
        if (fd) return TempFile{std::move(*fd), std::move(candidate)};
        failure = TempFailure{fd.error(), std::move(candidate)};
        // Only a taken name is worth another draw; an error such as a missing folder would meet
        // the next name too.
        if (failure.err != EEXIST) return std::unexpected(std::move(failure));
    }
    return std::unexpected(std::move(failure));
}

fs::file_time_type process_start() {
    const auto since_epoch = std::chrono::seconds(started_at.tv_sec) + std::chrono::nanoseconds(started_at.tv_nsec);
    return std::chrono::file_clock::from_sys(
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch)));
}

std::size_t sweep_stale(const fs::path& folder) {
    std::size_t removed = 0;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return 0;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (!is_own_name(it->path().filename().native())) continue;
        struct stat info {};
        // lstat describes a link itself, so a link fails the regular-file test even when its
        // target is a regular file.
        if (::lstat(it->path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !before_start(info.st_mtim)) continue;
        std::error_code entry_ec;
        if (fs::remove(it->path(), entry_ec) && !entry_ec) ++removed;
    }
    return removed;
}

void sweep_stale_once(const fs::path& folder) {
    static std::mutex mutex;
    static std::set<fs::path> swept;
    {
        std::lock_guard lock(mutex);
        // The folder is noted before it is swept, and the sweep runs outside the lock: a second
        // caller returns at once, perhaps while the first is still removing files. Paths are
        // compared by their text, with parts such as "./" folded away.
        if (!swept.insert(folder.lexically_normal()).second) return;
    }
    sweep_stale(folder);
}

}  // namespace qn::base::temp_files
