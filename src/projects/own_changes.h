#pragma once
// The program's own changes in project folders. Every operation that
// creates, renames, moves or copies something there notes the resulting path,
// and the folder watcher leaves a change of exactly that path out of its
// report when it arrives less than a second after the note.
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace qn::projects {

// Notes `path` (its text, invalid UTF-8 replaced, otherwise as given: no case
// or separator normalisation) as changed by the program just now. Never fails.
// The notifier may report a change before the call that made it returns, so
// the operations here note the path just before the change as well as after.
void note_own_change(const std::filesystem::path& path);

// The registry behind note_own_change: path text to the time of its latest
// note on the monotonic clock.
class OwnChanges {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // Notes `key` now; first drops the notes 5 s old or older.
    void note(const std::string& key);
    // True when `key` was noted less than a whole second ago (or, by a clock
    // that went back, "later" than now). Never removes a note.
    bool holds_back(const std::string& key) const;

    // Tests: the clock every later note and lookup reads.
    void set_clock(Clock clock);

private:
    std::chrono::steady_clock::time_point now() const;

    mutable std::mutex mutex_;
    Clock clock_;
    std::unordered_map<std::string, std::chrono::steady_clock::time_point> notes_;
};

// The process-wide registry.
OwnChanges& own_changes();

// The text under which a path is noted and looked up.
std::string own_change_key(const std::filesystem::path& path);

}  // namespace qn::projects
