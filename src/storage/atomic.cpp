/*
 * Replaces files by writing a temporary file in the target's folder, syncing it and renaming it
 * over the target. All the write functions come together in StagedWrite::stage_as, which does
 * everything up to the sync; commit does the rename and then syncs the folder. A non-empty `temp_`
 * means that a temporary file is still owned, and the moves, discard and the destructor all go by
 * it. The last functions sort and word system errors for callers.
 */
#include "storage/atomic.h"

#include <cerrno>
#include <utility>
#include <vector>

#include "base/file_io.h"
#include "base/temp_files.h"

namespace qn::storage {

namespace {

// Bounds the search for a free name, so that a name source which keeps repeating taken names ends
// in an error instead of an endless loop.
constexpr int kMaxNameAttempts = 65536;

// A path as the error texts show it: in double quotes, backslashes and quotes escaped.
std::string quoted(const std::filesystem::path& path) {
    std::string out = "\"";
    for (char c : path.native()) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
    out += '"';
    return out;
}

std::unexpected<base::Error> os_failure(int errnum) { return std::unexpected(base::os_error(errnum)); }

std::unexpected<base::Error> os_failure_at(int errnum, const std::filesystem::path& where) {
    return base::fail(base::os_error(errnum).message + " at path " + quoted(where));
}

// Each missing level of `folder`, outermost first, made with mode 0700;
// levels that exist keep their mode.
int make_private_levels(const std::filesystem::path& folder) {
    // Filled from the inside out and then walked in reverse. For /h/a/b with only /h present it
    // holds /h/a/b and /h/a, and /h/a is made first.
    std::vector<std::filesystem::path> missing;
    std::error_code ec;
    for (std::filesystem::path at = folder; !at.empty() && !std::filesystem::exists(at, ec);
         at = at.parent_path()) {
        missing.push_back(at);
        // The root is its own parent, so without this stop the walk could go on forever there. A
        // relative path ends at the empty path instead.
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const int err = base::file_io::make_private_folder(*it);
        // EEXIST means that someone else made the folder after the check above, which serves just
        // as well.
        if (err != 0 && err != EEXIST) return err;
    }
    return 0;
}

// The folder the temporary file goes to, created when missing, made absolute.
base::Result<std::filesystem::path> prepare_folder(const std::filesystem::path& path, bool private_levels) {
    // Turns down the empty path and a bare root such as "/", whose relative part is empty.
    if (path.empty() || path.relative_path().empty()) {
        return base::fail("write target has no parent directory");
    }
    // Empty for a bare file name such as "a.qnd"; then no folder is created and the current one is
    // used.
    std::filesystem::path parent = path.parent_path();
    std::error_code ec;
    if (!parent.empty() && private_levels) {
        if (const int err = make_private_levels(parent); err != 0) return os_failure(err);
    } else if (!parent.empty()) {
        std::filesystem::create_directories(parent, ec);
        if (ec) return os_failure(ec.value());
    }
    // The result is absolute so that a change of the current folder between staging and commit
    // cannot send the rename somewhere else.
    if (parent.is_absolute()) return parent;
    std::filesystem::path cwd = std::filesystem::current_path(ec);
    if (ec) return os_failure(ec.value());
    return parent.empty() ? cwd : cwd / parent;
}

base::Result<base::temp_files::TempFile> create_temp(const std::filesystem::path& folder, const TempNameSource& names,
                                                     unsigned mode) {
    base::temp_files::sweep_stale_once(folder);
    auto created = base::temp_files::create_own(folder, names, mode, kMaxNameAttempts);
    if (created) return std::move(*created);
    // EEXIST is left over only when the drawn names were all taken, which gets its own text below.
    // Other errors name the path that failed.
    if (created.error().err != EEXIST) return os_failure_at(created.error().err, created.error().path);
    return base::fail("too many temporary files exist at path " + quoted(folder));
}

}  // namespace

base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes) {
    return atomic_write(path, bytes, base::temp_files::random_suffix);
}

base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                const TempNameSource& names) {
    auto staged = StagedWrite::stage(path, bytes, names);
    if (!staged) return std::unexpected(staged.error());
    return staged->commit();
}

base::Result<StagedWrite> StagedWrite::stage(const std::filesystem::path& path, std::string_view bytes) {
    return stage(path, bytes, base::temp_files::random_suffix);
}

base::Result<void> atomic_write_private(const std::filesystem::path& path, std::string_view bytes) {
    auto staged = StagedWrite::stage_private(path, bytes);
    if (!staged) return std::unexpected(staged.error());
    return staged->commit();
}

base::Result<StagedWrite> StagedWrite::stage(const std::filesystem::path& path, std::string_view bytes,
                                             const TempNameSource& names) {
    // The last argument chooses between the ordinary and the private form: it decides the mode of
    // new folders, the mode of the temporary file and whether the target's mode is copied.
    return stage_as(path, bytes, names, false);
}

base::Result<StagedWrite> StagedWrite::stage_private(const std::filesystem::path& path, std::string_view bytes) {
    return stage_as(path, bytes, base::temp_files::random_suffix, true);
}

base::Result<StagedWrite> StagedWrite::stage_as(const std::filesystem::path& path, std::string_view bytes,
                                                const TempNameSource& names, bool private_file) {
    // The temporary file goes into the target's own folder because a rename cannot cross file
    // systems.
    auto folder = prepare_folder(path, private_file);
    if (!folder) return std::unexpected(folder.error());
    // 0600 applies from creation, so private content is not readable by other users even before
    // the rename. 0666 is narrowed by the umask.
    auto temp = create_temp(*folder, names, private_file ? 0600 : 0666);
    if (!temp) return std::unexpected(temp.error());

    // Takes over the descriptor and the path at once, so that every early return below cleans up
    // through the destructor.
    StagedWrite staged;
    staged.fd_ = std::move(temp->fd);
    staged.temp_ = std::move(temp->path);
    staged.target_ = *folder / path.filename();
    staged.folder_ = std::move(*folder);
    // Gives the new file the permission bits of the one it replaces. A private write skips this,
    // since an older target with wider bits would open the new content to others.
    if (!private_file) base::file_io::copy_mode(staged.target_, staged.fd_);
    // A failure from here on drops `staged`, which removes the temporary file.
    if (int err = base::file_io::write_all(staged.fd_, bytes); err != 0) {
        return base::fail(base::os_error(err).message + " at path " + quoted(staged.temp_));
    }
    // The data must reach the disk before the rename. Otherwise a crash could leave the target's
    // name pointing at an empty or partial file.
    if (int err = base::file_io::sync(staged.fd_); err != 0) return os_failure(err);
    return staged;
}

// `temp_` is emptied explicitly because a moved-from path has no guaranteed value. If it kept its
// text, the destructor of `other` would delete the file this object now owns.
StagedWrite::StagedWrite(StagedWrite&& other) noexcept
    : fd_(std::move(other.fd_)),
      temp_(std::exchange(other.temp_, {})),
      target_(std::move(other.target_)),
      folder_(std::move(other.folder_)) {}

StagedWrite& StagedWrite::operator=(StagedWrite&& other) noexcept {
    // Without this test a self-move would discard the object's own temporary file.
    if (this != &other) {
        // A write still pending in this object is given up first, or its temporary file would be
        // left behind.
        discard();
        fd_ = std::move(other.fd_);
        temp_ = std::exchange(other.temp_, {});
        target_ = std::move(other.target_);
        folder_ = std::move(other.folder_);
    }
    return *this;
}

// After a successful rename `temp_` is empty, so this removes nothing.
StagedWrite::~StagedWrite() { discard(); }

void StagedWrite::discard() {
    // Makes repeated calls harmless, and makes a call after the rename leave the new target alone.
    if (temp_.empty()) return;
    base::file_io::remove_file(temp_);
    temp_.clear();
    fd_.reset();
}

base::Result<void> StagedWrite::rename_into_place() {
    if (temp_.empty()) return base::fail("staged write already finished");
    if (int err = base::file_io::rename_path(temp_, target_); err != 0) {
        // A failed rename also ends the staged write: the temporary file is removed, and another
        // attempt gets the "already finished" error.
        discard();
        return os_failure(err);
    }
    // The temporary name no longer exists. Clearing it marks the write as finished and keeps
    // discard from trying to remove it.
    temp_.clear();
    fd_.reset();
    return {};
}

base::Result<void> StagedWrite::commit() {
    if (auto renamed = rename_into_place(); !renamed) return renamed;
    // The rename is durable only once the folder's entry is on disk; the new
    // content is in place already, so a failure here is not reported.
    base::file_io::sync_folder(folder_);
    return {};
}

// The network errors count as missing because a file on an unreachable share cannot be found
// either. EACCES and EIO, for example, give false.
bool is_missing_error(int errnum) {
    switch (errnum) {
        case ENOENT:
        case ENOTDIR:
        case ENODEV:
        case ENXIO:
        case ENOMEDIUM:
        case ESTALE:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ENETUNREACH:
            return true;
        default:
            return false;
    }
}

std::string storage_io_error(int errnum) {
    if (errnum == EACCES || errnum == EPERM) return "storage:denied";
    return base::os_error(errnum).message;
}

std::string storage_io_error(const std::error_code& error) {
    // Comparing with std::errc goes through error conditions, so it matches codes of the system
    // category as well as of the generic one.
    if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted) {
        return "storage:denied";
    }
    return base::os_error(error.value()).message;
}

}  // namespace qn::storage
