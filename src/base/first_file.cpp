/*
 * Both writers take the same path: a quick look at the target, a temporary file written and synced
 * in full, then a hard link whose result link_outcome turns into the answer. The ordinary form
 * works through file_io and temp_files. The signal form makes its system calls directly and builds
 * the temporary name on the stack, because allocating is not allowed in a handler.
 */
#include "base/first_file.h"

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/file_io.h"
#include "base/temp_files.h"

namespace qn::base::first_file {

namespace {

Outcome link_outcome(int err) {
    if (err == 0) return Outcome::written;
    return err == EEXIST ? Outcome::taken : Outcome::failed;
}

// Short copies only: paths and the prefix are bounded by the caller's buffers.
std::size_t append(char* out, std::size_t at, std::size_t room, const char* text) noexcept {
    while (*text != '\0' && at + 1 < room) out[at++] = *text++;
    // The loop stops one short of `room`, which leaves space for this NUL even when the text is
    // cut.
    out[at] = '\0';
    return at;
}

}  // namespace

Outcome write_first(const std::filesystem::path& target, std::string_view bytes) {
    std::error_code ec;
    // This look only saves work; a target that appears later is still caught by the link.
    if (std::filesystem::exists(target, ec)) return Outcome::taken;
    const std::filesystem::path folder = target.parent_path();
    auto temp = temp_files::create_own(folder);
    if (!temp) return Outcome::failed;
    if (file_io::write_all(temp->fd, bytes) != 0 || file_io::sync(temp->fd) != 0) {
        (void)file_io::unlink_file(temp->path);
        return Outcome::failed;
    }
    // A link is used because a plain rename would replace an existing target. After a win the
    // content lives on under the target name when the temporary one goes.
    const Outcome outcome = link_outcome(file_io::hard_link(temp->path, target));
    (void)file_io::unlink_file(temp->path);
    if (outcome == Outcome::written) file_io::sync_folder(folder);
    return outcome;
}

Outcome write_first_in_signal(const char* folder, const char* target, const char* bytes, std::size_t size) noexcept {
    if (::access(target, F_OK) == 0) return Outcome::taken;
    constexpr std::size_t room = 4096 + 32;
    char temp[room];
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(::getpid()) << 20);
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        std::size_t at = append(temp, 0, room, folder);
        at = append(temp, at, room, "/.qn-tmp-");
        // Each attempt shifts the seed, so a name that is taken leads to a different one. The
        // suffix is then read off as base-62 digits, lowest first.
        unsigned long long v = seed + static_cast<unsigned long long>(attempt) * 7919u;
        for (std::size_t i = 0; i < temp_files::suffix_length && at + 1 < room; ++i) {
            temp[at++] = alphabet[v % 62];
            v /= 62;
        }
        temp[at] = '\0';
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        // Only a taken name is worth another try; other errors would most likely come back.
        if (fd < 0 && errno != EEXIST) return Outcome::failed;
    }
    if (fd < 0) return Outcome::failed;
    std::size_t done = 0;
    bool ok = true;
    while (done < size) {
        const ssize_t n = ::write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as failure, since retrying it could loop forever.
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    Outcome outcome = Outcome::failed;
    // errno is read here, before the unlink below can overwrite it.
    if (ok) outcome = link_outcome(::link(temp, target) == 0 ? 0 : errno);
    ::unlink(temp);
    return outcome;
}

std::int64_t unix_seconds_in_signal() noexcept {
    timespec now{};
    if (::clock_gettime(CLOCK_REALTIME, &now) != 0 || now.tv_sec < 0) return 0;
    return static_cast<std::int64_t>(now.tv_sec);
}

std::size_t format_decimal(std::int64_t value, char* out) noexcept {
    char digits[24];
    std::size_t n = 0;
    const bool negative = value < 0;
    // Negating as unsigned keeps the lowest int64 value defined; its magnitude does not fit the
    // signed type.
    unsigned long long v = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    // The body runs at least once, so 0 gives "0". Digits come out lowest first: -120 is stored as
    // 0, 2, 1 and copied backwards after the sign.
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::size_t at = 0;
    if (negative) out[at++] = '-';
    while (n > 0) out[at++] = digits[--n];
    return at;
}

}  // namespace qn::base::first_file
