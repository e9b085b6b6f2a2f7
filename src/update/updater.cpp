/*
 * Takes an update from manifest to installed program in three steps joined by UpdaterState. The
 * check stores the chosen entry, the download turns that entry into a verified file beside the
 * executable and stores its path, and the install consumes the path and renames the file over the
 * executable. They must run in that order: a download without an entry and an install without a
 * package return an error. The state's mutex guards single reads and writes, not a whole step.
 */
#include "update/updater.h"

#include <array>
#include <chrono>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/classify.h"
#include "net/download.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/settings.h"

namespace qn::update {
namespace {

namespace fs = std::filesystem;

// Bounds the manifest request alone; the package download sets no total time-out here, as its
// length depends on the package.
constexpr std::chrono::seconds updater_manifest_timeout{15};

// The search goes on after the inserted text, so a replacement that contains the pattern is not
// expanded again. `what` must not be empty: an empty pattern matches everywhere and the loop would
// not end.
void replace_all(std::string& text, std::string_view what, std::string_view with) {
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
        text.replace(at, what.size(), with);
    }
}

// The error_code overload keeps a failed removal from throwing, so cleaning up cannot hide the
// error being reported.
void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

bool https_address(std::string_view url) {
    return base::text::lowercase_ascii(url.substr(0, 8)) == "https://";
}

// The processor this build runs on, as ELF names it.
constexpr std::uint16_t own_machine() {
#if defined(__x86_64__)
    return 62;  // EM_X86_64
#elif defined(__aarch64__)
    return 183;  // EM_AARCH64
#elif defined(__i386__)
    return 3;  // EM_386
#elif defined(__arm__)
    return 40;  // EM_ARM
#else
#error "unknown processor for the updater"
#endif
}

// The ELF class byte that matches this build's pointer size: 2 for 64-bit, 1 for 32-bit.
constexpr std::uint8_t own_class() { return sizeof(void*) == 8 ? 2 : 1; }

}  // namespace

void UpdaterState::set_chosen(std::optional<OfferEntry> entry) {
    std::lock_guard lock(mutex_);
    chosen_ = std::move(entry);
}

// Returns a copy made under the lock; a reference would be read after the lock is released.
std::optional<OfferEntry> UpdaterState::chosen() const {
    std::lock_guard lock(mutex_);
    return chosen_;
}

void UpdaterState::set_package(std::optional<fs::path> package) {
    std::lock_guard lock(mutex_);
    package_ = std::move(package);
}

std::optional<fs::path> UpdaterState::package() const {
    std::lock_guard lock(mutex_);
    return package_;
}

std::string updater_manifest_url(std::string_view endpoint, std::string_view current) {
    std::string url(endpoint);
    // The path of the configured address on the host every other request uses.
    if (url.starts_with("https://")) {
        const auto path = url.find('/', 8);
        url = "https://" + net::service_host() + (path == std::string::npos ? std::string() : url.substr(path));
    }
    replace_all(url, "{{target}}", config::updater_target());
    replace_all(url, "{{arch}}", config::updater_arch());
    // Filled in last, so a version text that happens to contain another placeholder is inserted as
    // it stands.
    replace_all(url, "{{current_version}}", current);
    return url;
}

base::Result<std::optional<UpdaterCheckAnswer>> updater_check(UpdaterState& state, std::string_view endpoint,
                                                              std::string_view current) {
    const std::string trimmed(base::text::trim_unicode(current));
    net::HttpRequest request;
    request.url = updater_manifest_url(endpoint, trimmed);
    request.client = net::client_for_url(request.url);
    request.total_timeout = updater_manifest_timeout;
    auto response = net::send(request);
    if (!response) {
        return base::fail(fmt::format("{} ({})", net::classify_net_error(response.error()), response.error().description));
    }
    auto entry = choose_offer(*response, trimmed);
    if (!entry) return std::unexpected(entry.error());
    // Stored even when empty, so an entry from an earlier check cannot be downloaded after a check
    // that found nothing. A check that fails returns before this and leaves the earlier entry in
    // place.
    state.set_chosen(*entry);
    if (!*entry) return std::nullopt;
    return UpdaterCheckAnswer{(*entry)->version, trimmed, (*entry)->notes};
}

fs::path partial_package_path(const fs::path& executable) {
    // Staying in the executable's folder keeps both files on one file system, which the final
    // rename needs.
    return executable.parent_path() / ("." + executable.filename().string() + ".update");
}

base::Result<fs::path> updater_download(UpdaterState& state, const fs::path& executable, const MinisignKey& key,
                                        const DownloadEvents& events, std::stop_token stop) {
    // One copy serves the whole download, so a check running meanwhile cannot pair this address
    // with another entry's signature.
    const auto entry = state.chosen();
    if (!entry) return base::fail("no update to download: check for one first");
    if (!https_address(entry->url)) return base::fail("the update package address is not https: " + entry->url);
    const fs::path part = partial_package_path(executable);
    // A file left by an earlier run never resumes into a new package; creating
    // it exclusively also tells at once whether the folder can be written.
    remove_quietly(part);
    // The file a stored path would name has just been removed. The path is set again only after
    // the signature verifies.
    state.set_package(std::nullopt);
    {
        auto created = base::file_io::create_exclusive(part);
        if (!created) return std::unexpected(base::os_error(created.error()));
    }
    // From here on the partial file exists, so each failure below goes through this helper to
    // delete it.
    auto fail_clean = [&part](std::string text) -> base::Result<fs::path> {
        remove_quietly(part);
        return base::fail(std::move(text));
    };

    bool started = false;
    std::uint64_t reported = 0;
    // Called from the progress callback and again after the download, so the start is announced
    // once, before any progress, even if the transfer never reported any.
    auto start_once = [&](std::uint64_t total) {
        if (started) return;
        started = true;
        if (events.started) events.started(total);
    };
    net::HttpRequest request;
    request.url = entry->url;
    request.client = net::client_for_url(request.url);
    net::DlOptions options;
    options.stop = stop;
    auto done = net::download_resumable(
        std::move(request), part, "обновление",
        [&](std::uint64_t received, std::uint64_t total) {
            start_once(total);
            // The download reports running totals while listeners get differences: totals 100,
            // 250, 250 give 100, 150 and no call. If a total falls back to 80, nothing is sent
            // until it passes 250 again, so no bytes are counted twice.
            if (received > reported && events.progress) events.progress(received - reported);
            reported = std::max(reported, received);
        },
        options);
    if (!done) return fail_clean(net::dl_error_text(done.error()));
    if (auto checked = net::check_download(part, *done, {}); !checked) {
        return fail_clean(net::dl_error_text(checked.error()));
    }
    start_once(done->total);
    // This must come before both finished() and set_package, because install does not check the
    // signature again.
    if (auto verified = minisign_verify_file(part, entry->signature, key); !verified) {
        return fail_clean(verified.error().message);
    }
    if (events.finished) events.finished();
    state.set_package(part);
    return part;
}

base::Result<void> check_package_executable(const fs::path& package) {
    auto fd = base::file_read::open_read(package);
    if (!fd) return std::unexpected(base::os_error(fd.error()));
    // Twenty bytes reach just past the machine field at offsets 18 and 19. A shorter read is
    // refused as not a program.
    std::array<std::uint8_t, 20> header{};
    auto n = base::file_read::read_some_at(*fd, header, 0);
    if (!n) return std::unexpected(base::os_error(n.error()));
    const bool elf = *n == header.size() && header[0] == 0x7f && header[1] == 'E' && header[2] == 'L' && header[3] == 'F';
    if (!elf) return base::fail("the update package is not a program for this system");
    // The low byte comes first: 0x3e then 0x00 gives 62. The byte-order test below refuses files
    // for which this reading would be wrong.
    const auto type = static_cast<std::uint16_t>(header[16] | (header[17] << 8));
    const auto machine = static_cast<std::uint16_t>(header[18] | (header[19] << 8));
    const bool little_endian = header[5] == 1;
    // Type 2 is a fixed-address executable and type 3 a shared object, the form
    // position-independent executables take, so both are accepted.
    if (header[4] != own_class() || !little_endian || machine != own_machine() || (type != 2 && type != 3)) {
        return base::fail("the update package is a program for another processor");
    }
    return {};
}

base::Result<void> replace_executable(const fs::path& package, const fs::path& executable) {
    auto fail_clean = [&package](base::Error error) -> base::Result<void> {
        remove_quietly(package);
        return std::unexpected(std::move(error));
    };
    if (auto fits = check_package_executable(package); !fits) return fail_clean(fits.error());
    {
        auto fd = base::file_read::open_read(package);
        if (!fd) return fail_clean(base::os_error(fd.error()));
        // The rename brings the package's own mode with it, so the executable's mode must be on
        // the file beforehand.
        base::file_io::copy_mode(executable, *fd);
        // Synced before the rename, or a power loss could leave the executable's name on a file
        // whose data never reached the disk.
        if (const int err = base::file_io::sync(*fd); err != 0) return fail_clean(base::os_error(err));
    }
    // One rename: the running process keeps its old file open until it ends.
    if (const int err = base::file_io::rename_path(package, executable); err != 0) {
        return fail_clean(base::os_error(err));
    }
    // The rename is a change to the folder, so the folder needs its own sync to make it last.
    base::file_io::sync_folder(executable.parent_path());
    return {};
}

base::Result<void> updater_install(UpdaterState& state, const fs::path& executable) {
    const auto package = state.package();
    if (!package) return base::fail("no verified update package to install: download it first");
    // Cleared before the attempt because either outcome uses the file up: success renames it and
    // failure deletes it. Another install needs a new download.
    state.set_package(std::nullopt);
    return replace_executable(*package, executable);
}

}  // namespace qn::update
