#pragma once
// Whole-file replacement that no reader ever sees half done: the bytes go to a
// fresh temporary file in the target's folder, are synced, and the temporary
// file is renamed over the target. A failed write leaves the old file as it was.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "base/error.h"
#include "base/fd.h"

namespace qn::storage {

// Draws the 6 characters after ".qn-tmp-" in a temporary file's name
// (base/temp_files.h); the default draws them at random.
using TempNameSource = std::function<std::string()>;

// Replaces the whole content of `path` with `bytes` (any length, also empty).
// Any thread; blocks for the disk work; takes no lock, so two writers of one
// target each use their own temporary file and the last rename wins.
// The target keeps its former permission bits; a new file gets the umask's.
// The first write into a folder in a run removes the temporary files that
// killed earlier runs left there.
// Errors: "write target has no parent directory"; the system's text
// "<message> (os error N)" for folder creation, sync and rename; the same
// followed by " at path \"<temporary file>\"" when creating or writing the
// temporary file fails; "too many temporary files exist at path \"<folder>\""
// when every drawn name is taken (65,536 attempts).
base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes);
// The same with the temporary names drawn from `names` (tests pin collisions).
base::Result<void> atomic_write(const std::filesystem::path& path, std::string_view bytes,
                                const TempNameSource& names);
// The same for a file only this user may read: the new content has mode
// 0600 whatever the target had, and missing folders are made with mode 0700.
base::Result<void> atomic_write_private(const std::filesystem::path& path, std::string_view bytes);

// The same replacement in two steps, for callers that have other work to do
// while the bytes reach the disk: stage() writes and syncs the temporary
// file, commit() renames it over the target. Until the commit the target is
// untouched; a staged write that is dropped without a commit removes its
// temporary file. Errors are those of atomic_write.
class StagedWrite {
public:
    static base::Result<StagedWrite> stage(const std::filesystem::path& path, std::string_view bytes);
    static base::Result<StagedWrite> stage(const std::filesystem::path& path, std::string_view bytes,
                                           const TempNameSource& names);
    static base::Result<StagedWrite> stage_private(const std::filesystem::path& path, std::string_view bytes);
    StagedWrite(StagedWrite&& other) noexcept;
    StagedWrite& operator=(StagedWrite&& other) noexcept;
    StagedWrite(const StagedWrite&) = delete;
    StagedWrite& operator=(const StagedWrite&) = delete;
    ~StagedWrite();

    // Once; a second call fails.
    base::Result<void> commit();
    // The rename alone: the new content is in place, and durable only once
    // the caller has synced folder() (base::file_io::sync_folder).
    base::Result<void> rename_into_place();
    const std::filesystem::path& folder() const { return folder_; }
    // Removes the temporary file; the target stays as it was.
    void discard();

private:
    StagedWrite() = default;
    static base::Result<StagedWrite> stage_as(const std::filesystem::path& path, std::string_view bytes,
                                              const TempNameSource& names, bool private_file);
    base::Fd fd_;
    std::filesystem::path temp_;
    std::filesystem::path target_;
    std::filesystem::path folder_;
};

// Errors that mean "there is no such file here", a folder or a network
// share that is gone among them; every other error is a fault of the disk.
bool is_missing_error(int errnum);

// "storage:denied" for a permission error (EACCES, EPERM), otherwise the
// system's own text "<message> (os error N)".
std::string storage_io_error(const std::error_code& error);
std::string storage_io_error(int errnum);

}  // namespace qn::storage
