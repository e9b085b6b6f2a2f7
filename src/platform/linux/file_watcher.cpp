// The change notifier on inotify: one watch per folder, kept in step with the
// tree as folders come, go and move.
#include "platform/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>

#include "base/fd.h"
#include "base/file_io.h"
#include "base/runtime.h"

namespace qn::platform {

namespace {

// The last two are not events but conditions on the watch: IN_EXCL_UNLINK ends reports about files
// already unlinked yet still open, and IN_ONLYDIR makes the call fail on anything but a folder.
constexpr std::uint32_t kEvents = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM |
                                  IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_EXCL_UNLINK | IN_ONLYDIR;
// The two halves of a rename are queued one after the other; this is how
// long a lone "moved from" waits for its other half.
constexpr int kMovePairWaitMs = 10;
// Must hold at least one event with the longest file name, or read fails; this size takes many
// events in one call.
constexpr std::size_t kReadBuffer = 64 * 1024;

using Root = std::shared_ptr<const std::string>;

std::string join(std::string_view folder, std::string_view name) {
    std::string out(folder);
    if (!out.ends_with('/')) out += '/';
    out += name;
    return out;
}

// The separator check keeps siblings apart: "/a/bc" starts with "/a/b", but its character at index
// 4 is 'c', so it is not under it.
bool is_under(std::string_view path, std::string_view folder) {
    return path == folder || (path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/');
}

// Running out of watches or kernel memory would hit the next folder as well, so callers report it;
// other errors concern a single subfolder and are passed over.
bool is_limit_error(int error) { return error == ENOSPC || error == ENOMEM; }

FileWatchResult change(FileChangeKind kind, std::vector<std::string> paths) {
    return FileChange{kind, std::move(paths)};
}

// A "moved from" whose "moved to" has not been read yet.
struct PendingMove {
    // The kernel gives both halves of one rename the same number.
    std::uint32_t cookie = 0;
    std::string path;
    bool is_folder = false;
};

// One reader thread takes events from inotify, turns them into results and calls the callback;
// watch_recursive adds roots from the caller's thread. The two meet only in the watch table and
// the root list, under the mutex. Each event names a watch descriptor, which the table maps to a
// folder's current path, so the table must follow every rename.
class InotifyWatcher final : public FileWatcher {
public:
    InotifyWatcher(FileWatchCallback callback, FileWatcherOptions options, base::Fd inotify, base::Fd wake)
        : callback_(std::move(callback)), options_(options), inotify_(std::move(inotify)), wake_(std::move(wake)) {}

    // The flag is set before the wake-up, so a reader busy delivering also stops. Must not run on
    // the reader's own thread, that is, inside the callback, because the thread cannot join
    // itself.
    ~InotifyWatcher() override {
        stopping_.store(true);
        const std::uint64_t one = 1;
        (void)::write(wake_.get(), &one, sizeof one);
        if (reader_.joinable()) reader_.join();
    }

    // Kept out of the constructor so that the thread sees a complete object and a failure to start
    // can be caught by the creator.
    void start() {
        reader_ = std::thread([this] {
            base::file_io::set_thread_name("qn-file-watch");
            run();
        });
    }

    base::Result<void> watch_recursive(const std::string& root) override {
        auto info = base::file_read::path_info(root);
        if (!info) return std::unexpected(base::os_error(info.error()));
        if (info->kind != base::file_read::FileKind::directory) return std::unexpected(base::os_error(ENOTDIR));
        auto owner = std::make_shared<const std::string>(root);
        std::vector<int> added;
        if (int failure = walk_new_root(owner, added); failure != 0) {
            // Only watches this call created are taken back; folders that an overlapping root
            // already watched stay watched.
            forget(added);
            return std::unexpected(base::os_error(failure));
        }
        std::lock_guard lock(mutex_);
        roots_.push_back(owner);
        return {};
    }

private:
    struct Watch {
        std::string path;
        Root root;
    };

    struct Added {
        int wd = -1;
        bool fresh = false;  // not watched before under any path
    };

    // Only a root may be a symbolic link; links below it are not followed, so the walk cannot
    // leave the tree or run in circles. The configured limit answers with ENOSPC, the same error
    // the kernel gives for its own.
    std::expected<Added, int> add_watch(const std::string& folder, const Root& root, bool follow) {
        std::lock_guard lock(mutex_);
        if (options_.watch_limit && watches_.size() >= *options_.watch_limit) return std::unexpected(ENOSPC);
        const std::uint32_t mask = kEvents | (follow ? 0 : IN_DONT_FOLLOW);
        const int wd = ::inotify_add_watch(inotify_.get(), folder.c_str(), mask);
        if (wd < 0) return std::unexpected(errno);
        // For a folder already watched inotify returns the existing descriptor, so this must be
        // asked before the assignment below creates the entry.
        const bool fresh = !watches_.contains(wd);
        watches_[wd] = Watch{folder, root};
        return Added{wd, fresh};
    }

    // Every folder of a new root; the first refusal that is not a vanished or
    // unreadable subfolder fails the whole root.
    int walk_new_root(const Root& root, std::vector<int>& added) {
        std::vector<std::string> folders{*root};
        while (!folders.empty()) {
            std::string folder = std::move(folders.back());
            folders.pop_back();
            auto watch = add_watch(folder, root, folder == *root);
            if (!watch) {
                if (folder == *root || is_limit_error(watch.error())) return watch.error();
                continue;
            }
            if (watch->fresh) added.push_back(watch->wd);
            push_subfolders(folder, folders, nullptr);
        }
        return 0;
    }

    // Adds the subfolders to the caller's work list and, if `found` is given, every described
    // entry to it. A new root passes null, since what it already holds is no change. A folder that
    // cannot be opened adds nothing.
    void push_subfolders(const std::string& folder, std::vector<std::string>& folders, std::vector<std::string>* found) {
        auto reader = base::file_io::DirReader::open(folder);
        if (!reader) return;
        while (auto entry = reader->next()) {
            if (!entry->described) continue;
            std::string path = join(folder, entry->name);
            if (entry->info.kind == base::file_read::FileKind::directory) folders.push_back(path);
            if (found != nullptr) found->push_back(std::move(path));
        }
    }

    // A folder that appeared: watched first, then listed, so nothing written
    // into it slips between the two. What it holds is reported as created.
    void discover(const std::string& top, const Root& root, std::vector<FileWatchResult>& out) {
        std::vector<std::string> folders{top};
        std::vector<std::string> found;
        std::optional<int> refused;
        while (!folders.empty() && !stopping_.load()) {
            std::string folder = std::move(folders.back());
            folders.pop_back();
            auto watch = add_watch(folder, root, false);
            if (!watch && is_limit_error(watch.error()) && !refused) refused = watch.error();
            // Runs even when the watch was refused, so the present contents are still reported;
            // later changes there are not. Only the first limit error is kept, giving one error
            // for the whole tree.
            push_subfolders(folder, folders, &found);
        }
        if (!found.empty()) out.push_back(change(FileChangeKind::create, std::move(found)));
        if (refused) {
            out.push_back(std::unexpected(FileWatchError{
                FileWatchErrorKind::watch_refused,
                "a new folder under " + *root + " cannot be watched: " + base::os_error(*refused).message, {*root}}));
        }
    }

    void forget(const std::vector<int>& wds) {
        std::lock_guard lock(mutex_);
        // Removing a watch makes the kernel queue IN_IGNORED for it; with the entry gone, that
        // event finds nothing and is dropped.
        for (int wd : wds) {
            (void)::inotify_rm_watch(inotify_.get(), wd);
            watches_.erase(wd);
        }
    }

    // A folder left the watched trees: its watches would report under a stale path.
    void forget_tree(const std::string& folder) {
        // Collected in a scope of its own because forget locks the same mutex, which is not
        // recursive.
        std::vector<int> wds;
        {
            std::lock_guard lock(mutex_);
            for (const auto& [wd, watch] : watches_) {
                if (is_under(watch.path, folder)) wds.push_back(wd);
            }
        }
        forget(wds);
    }

    // A watch follows the folder itself, not its name, so the descriptors stay valid and only the
    // stored paths change. Moving "/a/b" to "/a/c" turns "/a/b/x" into "/a/c" plus "/x". The root
    // is replaced too, as the move may lead from one root into another.
    void move_tree(const std::string& from, const std::string& to, const Root& root) {
        std::lock_guard lock(mutex_);
        for (auto& [wd, watch] : watches_) {
            if (!is_under(watch.path, from)) continue;
            watch.path = to + watch.path.substr(from.size());
            watch.root = root;
        }
    }

    std::vector<std::string> root_texts() {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& root : roots_) out.push_back(*root);
        return out;
    }

    // Hands out a copy, because the table may change once the lock is released. IN_IGNORED means
    // the kernel has dropped the watch, so its entry goes and there is nothing to report.
    std::optional<Watch> watch_of(int wd, bool ignored) {
        std::lock_guard lock(mutex_);
        auto it = watches_.find(wd);
        if (it == watches_.end()) return std::nullopt;
        if (ignored) {
            watches_.erase(it);
            return std::nullopt;
        }
        return it->second;
    }

    // Without its second half, a move led out of the watched trees, which to the callback is a
    // removal.
    void flush_move(std::vector<FileWatchResult>& out) {
        if (!move_) return;
        PendingMove gone = std::move(*move_);
        move_.reset();
        if (gone.is_folder) forget_tree(gone.path);
        out.push_back(change(FileChangeKind::remove, {std::move(gone.path)}));
    }

    void handle_moved_to(const inotify_event& event, std::string path, const Root& root,
                         std::vector<FileWatchResult>& out) {
        const bool is_folder = (event.mask & IN_ISDIR) != 0;
        // Both halves are known: one rename is reported, and a folder keeps its watches under the
        // new path.
        if (move_ && move_->cookie == event.cookie) {
            std::string from = std::move(move_->path);
            move_.reset();
            if (is_folder) move_tree(from, path, root);
            out.push_back(change(FileChangeKind::rename, {std::move(from), std::move(path)}));
            return;
        }
        // The waiting half belongs to another move and is settled first to keep the order. This
        // item came from outside the watched trees, so it counts as created.
        flush_move(out);
        out.push_back(change(FileChangeKind::create, {path}));
        if (is_folder) discover(path, root, out);
    }

    void handle(const inotify_event& event, std::vector<FileWatchResult>& out) {
        // Comes before the table lookup, since an overflow event carries descriptor -1 and belongs
        // to no folder. Lost events may concern any root, so all of them are named.
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
            flush_move(out);
            out.push_back(std::unexpected(FileWatchError{FileWatchErrorKind::overflow,
                                                         "the system's change queue overflowed", root_texts()}));
            return;
        }
        auto watch = watch_of(event.wd, (event.mask & IN_IGNORED) != 0);
        if (!watch) return;
        // An event without a name is about the watched folder itself. The name is padded with
        // NULs, and the view ends at the first.
        std::string path = event.len > 0 ? join(watch->path, std::string_view(event.name)) : watch->path;
        const bool is_folder = (event.mask & IN_ISDIR) != 0;
        // Must come before the flush below, which would turn the waiting first half into a
        // removal.
        if ((event.mask & IN_MOVED_TO) != 0) return handle_moved_to(event, std::move(path), watch->root, out);
        flush_move(out);
        if ((event.mask & IN_MOVED_FROM) != 0) {
            // Held back, not reported: the next event or the poll timeout decides between rename
            // and removal.
            move_ = PendingMove{event.cookie, std::move(path), is_folder};
        } else if ((event.mask & IN_CREATE) != 0) {
            out.push_back(change(FileChangeKind::create, {path}));
            if (is_folder) discover(path, watch->root, out);
        } else if ((event.mask & IN_DELETE) != 0) {
            out.push_back(change(FileChangeKind::remove, {std::move(path)}));
        } else if ((event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
            // Below a root the parent's own event has told it already.
            if (watch->path == *watch->root) out.push_back(change(FileChangeKind::remove, {std::move(path)}));
        } else {
            // IN_MODIFY, IN_CLOSE_WRITE and IN_ATTRIB all end here, so a single write to a file
            // can be reported more than once.
            out.push_back(change(FileChangeKind::modify, {std::move(path)}));
        }
    }

    // Runs without the mutex held, so the callback may call watch_recursive. Once stopping is set,
    // the remaining results are dropped.
    void deliver(std::vector<FileWatchResult>& results) {
        for (auto& result : results) {
            if (stopping_.load()) break;
            base::run_guarded([&] { callback_(std::move(result)); });
        }
        results.clear();
    }

    // Reads what is queued; false once the descriptor fails for good.
    bool read_queued(std::vector<FileWatchResult>& out) {
        // Reads until the queue is empty, which the non-blocking descriptor signals with EAGAIN,
        // the normal way out.
        for (;;) {
            const ssize_t length = ::read(inotify_.get(), buffer_, sizeof buffer_);
            if (length < 0) return errno == EAGAIN || errno == EINTR;
            if (length == 0) return true;
            for (ssize_t at = 0; at < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer_ + at);
                handle(*event, out);
                // Events vary in length: the 16-byte header is followed by `len` bytes of padded
                // name. For "a.txt" that is 16, so the next event starts 32 bytes on.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void run() {
        std::vector<FileWatchResult> results;
        while (!stopping_.load()) {
            pollfd fds[2] = {{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
            // Sleeps without limit unless half a move is waiting; so a result of 0 means that its
            // other half did not come in time. An interrupted poll leaves the zeroed revents, and
            // the loop just goes round again.
            const int ready = ::poll(fds, 2, move_ ? kMovePairWaitMs : -1);
            if (ready < 0 && errno != EINTR) break;
            if ((fds[1].revents & POLLIN) != 0) break;
            if (ready == 0) flush_move(results);
            if (ready > 0 && !read_queued(results)) break;
            deliver(results);
        }
    }

    FileWatchCallback callback_;
    FileWatcherOptions options_;
    base::Fd inotify_;
    base::Fd wake_;
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;  // the watch table and the roots; the reader and watch_recursive share them
    std::unordered_map<int, Watch> watches_;
    std::vector<Root> roots_;
    std::optional<PendingMove> move_;  // the reader's alone
    // Events are read in place through a cast pointer, hence the alignment.
    alignas(inotify_event) char buffer_[kReadBuffer];
    std::thread reader_;
};

}  // namespace

base::Result<std::unique_ptr<FileWatcher>> create_file_watcher(FileWatchCallback callback, FileWatcherOptions options) {
    // Non-blocking is required: the reader drains the queue until a read would block, and a
    // blocking read would keep it from seeing the wake-up.
    base::Fd inotify(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify) return std::unexpected(base::last_os_error());
    base::Fd wake(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!wake) return std::unexpected(base::last_os_error());
    auto watcher = std::make_unique<InotifyWatcher>(std::move(callback), options, std::move(inotify), std::move(wake));
    try {
        watcher->start();
    } catch (const std::exception& e) {
        // The unstarted watcher is destroyed on this return; its destructor finds no thread to
        // join.
        return base::fail(std::string("the file watcher's thread does not start: ") + e.what());
    }
    return watcher;
}

}  // namespace qn::platform
