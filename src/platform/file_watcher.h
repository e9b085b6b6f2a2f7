#pragma once
// The file-system change notifier: watches folder trees and reports what
// changes in them. It knows nothing of what the folders are for.
//
// - Every folder of a watched tree has a watch of its own. A folder that
//   appears later (created or moved in) gets its watch as soon as it is
//   seen and is then listed once, so files written into it before its watch
//   existed are reported too. Folders that go are forgotten.
// - A rename inside a watched tree is one change carrying both paths (old,
//   then new); a move out of the trees is a removal, a move in a creation.
// - Paths are the watched root as given joined with the relative path, "/"
//   between; the bytes of names are kept as they are.
// - Lost changes are errors: an overflow of the system's change queue, and a
//   new folder the system refuses a watch for (its watch limit reached).
// - The callback runs on the watcher's own thread, one result at a time.
//   Destroying the watcher stops every watch and ends that thread; it must
//   not be destroyed from inside its own callback.
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace qn::platform {

enum class FileChangeKind { create, modify, remove, rename, other };

struct FileChange {
    FileChangeKind kind = FileChangeKind::other;
    std::vector<std::string> paths;  // one or more; a rename: old, then new
};

enum class FileWatchErrorKind {
    overflow,       // the system dropped changes
    watch_refused,  // a new folder could not be watched
    other,
};

struct FileWatchError {
    FileWatchErrorKind kind = FileWatchErrorKind::other;
    std::string message;
    // The watched roots whose changes may be lost, as they were given.
    std::vector<std::string> roots;
};

using FileWatchResult = std::expected<FileChange, FileWatchError>;
using FileWatchCallback = std::function<void(FileWatchResult)>;

class FileWatcher {
public:
    virtual ~FileWatcher() = default;
    // Watches the folder `root` and every folder below it (links to folders
    // inside are not followed). Fails when `root` is not a folder or a
    // folder of the tree cannot get its watch; nothing of it stays watched then.
    virtual base::Result<void> watch_recursive(const std::string& root) = 0;
};

struct FileWatcherOptions {
    // Tests: refuse watches beyond this many, as the system does at its limit.
    std::optional<std::size_t> watch_limit;
};

base::Result<std::unique_ptr<FileWatcher>> create_file_watcher(FileWatchCallback callback,
                                                               FileWatcherOptions options = {});

}  // namespace qn::platform
