/*
 * Collects checked entries in a bounded in-memory ring and copies that ring to a JSON file. append
 * stamps an entry and passes it to record, which validates it, stores it under the ring lock and
 * marks the state dirty; a flush takes that mark, copies the ring and replaces the file. Flushes
 * come from a background thread, or at once for an "error" entry and a clear. Until open has set
 * the path, a flush returns early and entries wait in memory. The flusher thread shares ownership
 * of the state, which can therefore outlive the log object.
 */
#include "support/actionlog.h"


#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

#include "base/file_io.h"
#include "base/json.h"
#include "base/runtime.h"
#include "base/text.h"
#include "storage/atomic.h"

namespace qn::support {

namespace {

// An entry with a word outside these two lists is refused by record and also dropped when an older
// file is loaded, so taking a word out loses the history that used it.
constexpr std::array<std::string_view, 7> kAreas = {"app", "edit", "notes", "three", "manage", "canvas", "review"};
constexpr std::array<std::string_view, 12> kKinds = {"ui",   "cmd",  "key",  "gen",  "net",   "app",
                                                     "undo", "redo", "tool", "warn", "error", "render"};
constexpr std::size_t kMaxPairs = 8;
// Far above 200 entries of the largest size; anything bigger is not our file.
constexpr std::uintmax_t kMaxFileBytes = std::uintmax_t{4} << 20;
// The longest the destructor waits for a flusher that may be in the middle of a write; after that
// the thread is detached.
constexpr std::chrono::milliseconds kDropStopBound{2000};

// Plain range checks accept ASCII only and ignore the locale; std::islower would be undefined for
// a negative char, which a byte of UTF-8 text can be.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
using base::text::is_ascii_digit;
// An empty text passes, so callers check the length first.
bool all_digits(std::string_view text) { return std::all_of(text.begin(), text.end(), is_ascii_digit); }

template <std::size_t N>
bool one_of(const std::array<std::string_view, N>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool name_valid(std::string_view name) {
    if (name.size() < 3 || name.size() > 48 || !is_lower(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '.' || c == '_' || c == '-'; });
}

bool pair_valid(std::string_view piece) {
    // Only the first '=' splits, and '=' is not a value character, so "a=b=c" fails on the value
    // "b=c".
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos) return false;
    std::string_view key = piece.substr(0, eq);
    std::string_view value = piece.substr(eq + 1);
    if (key.empty() || key.size() > 24 || !is_lower(key.front())) return false;
    if (!std::all_of(key.begin(), key.end(),
                     [](char c) { return is_lower(c) || is_ascii_digit(c) || c == '_'; })) {
        return false;
    }
    if (value.empty() || value.size() > 40) return false;
    return std::all_of(value.begin(), value.end(), [](char c) {
        return is_lower(c) || is_upper(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.' || c == ':' ||
               c == '_';
    });
}

// Every single blank splits, so doubled, leading and trailing blanks leave
// empty pieces, which fail as pairs.
bool detail_valid(std::string_view detail) {
    if (detail.empty() || detail.size() > 160) return false;
    std::size_t pieces = 0;
    std::size_t start = 0;
    while (true) {
        std::size_t blank = detail.find(' ', start);
        // For "a=1 b=2" the first blank is at 3, giving "a=1", and the next start is 4; there find
        // gives npos, which as a length means the rest, "b=2". After a trailing blank, start
        // equals the size, where substr is still valid and gives an empty piece.
        std::string_view piece = detail.substr(start, blank == std::string_view::npos ? blank : blank - start);
        if (++pieces > kMaxPairs || !pair_valid(piece)) return false;
        if (blank == std::string_view::npos) return true;
        start = blank + 1;
    }
}

// Looks for the key x in any place and with any value, while repeat_suffix_split wants digits at
// the end. So "x=2 a=1" counts as a repeat but is compared whole.
bool counts_repeat(std::string_view detail) {
    return detail.find(" x=") != std::string_view::npos || detail.starts_with("x=");
}

std::int64_t unix_ms(std::chrono::system_clock::time_point now) {
    // The 0 returned here fails the t > 0 test of actionlog_entry_valid, so a clock set before the
    // epoch leads to a dropped entry and not to a negative stamp.
    if (now < std::chrono::system_clock::time_point{}) return 0;
    return std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
}

base::Result<std::string> string_member(const base::json::Value& object, std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return std::unexpected(base::json::missing_field(key));
    return base::json::as_string(*it);
}

std::optional<std::string> read_file_bounded(const std::filesystem::path& path) {
    std::error_code ec;
    // The size is checked before any byte is read, so an oversized file costs no memory; one of
    // exactly 4 MiB still passes. With the error_code overload a missing file sets ec and does not
    // throw.
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxFileBytes) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

// The previous run's entries, or none when the file is missing or unusable.
std::vector<ActionEntry> load_entries(const std::filesystem::path& path) {
    auto text = read_file_bounded(path);
    if (!text) return {};
    auto value = base::json::parse(*text);
    if (!value || !value->is_array()) return {};
    // Two degrees of damage are told apart: one element of the wrong shape, such as a missing
    // name, discards the whole history, while a well-shaped element that breaks the word rules is
    // erased alone below.
    auto entries = action_entries_from_json(*value);
    if (!entries) return {};
    std::erase_if(*entries, [](const ActionEntry& entry) { return !actionlog_entry_valid(entry); });
    return std::move(*entries);
}

void name_this_thread(const char* name) { base::file_io::set_thread_name(name); }

}  // namespace

// ---- Entries -------------------------------------------------------------

bool actionlog_area_known(std::string_view area) { return one_of(kAreas, area); }

// Both ways into the ring, record and load_entries, apply this test; actionlog_push_entry itself
// checks nothing and relies on it.
bool actionlog_entry_valid(const ActionEntry& entry) {
    return one_of(kAreas, entry.area) && one_of(kKinds, entry.kind) && name_valid(entry.name) &&
           (!entry.detail || detail_valid(*entry.detail)) && entry.t > 0;
}

// The result is a view into `detail`, so the caller's string must stay alive and unchanged while
// it is used. Only digits count as a repeat suffix: "a=1 x=b2" comes back whole.
std::string_view repeat_suffix_split(std::string_view detail) {
    if (detail.size() > 2 && detail.starts_with("x=") && all_digits(detail.substr(2))) return detail.substr(0, 0);
    std::size_t at = detail.rfind(" x=");
    if (at != std::string_view::npos) {
        std::string_view count = detail.substr(at + 3);
        if (!count.empty() && all_digits(count)) return detail.substr(0, at);
    }
    return detail;
}

void actionlog_push_entry(std::deque<ActionEntry>& ring, ActionEntry entry) {
    if (!ring.empty() && entry.detail && counts_repeat(*entry.detail)) {
        ActionEntry& newest = ring.back();
        std::string_view newest_detail = newest.detail ? std::string_view(*newest.detail) : std::string_view();
        // The gap runs from the newest entry's time, and a replacement brings its own later time,
        // so a steady series can stay one entry for longer than the window. A gap of 9,999 ms
        // replaces, 10,000 ms appends, and a clock set back gives a negative gap and appends.
        std::int64_t gap = entry.t - newest.t;
        if (newest.area == entry.area && newest.kind == entry.kind && newest.name == entry.name &&
            repeat_suffix_split(newest_detail) == repeat_suffix_split(*entry.detail) && gap >= 0 &&
            gap < kRepeatWindowMs) {
            // Replaced only after the comparison, because newest_detail points into the string
            // that is overwritten here. The first entry of a series may have no count: "a=1" is
            // replaced by "a=1 x=2", and an entry without detail by "x=2".
            newest = std::move(entry);
            return;
        }
    }
    ring.push_back(std::move(entry));
    if (ring.size() > kActionLogCapacity) ring.pop_front();
}

base::json::Record action_entry_json(const ActionEntry& entry) {
    base::json::Record out = base::json::Record::object();
    out["t"] = entry.t;
    out["area"] = entry.area;
    out["kind"] = entry.kind;
    out["name"] = entry.name;
    if (entry.detail) out["detail"] = *entry.detail;
    // Tests whether a value is present, not whether it is true, so ok=false is written.
    if (entry.ok) out["ok"] = *entry.ok;
    return out;
}

base::json::Record action_entries_json(std::span<const ActionEntry> entries) {
    base::json::Record out = base::json::Record::array();
    for (const ActionEntry& entry : entries) out.push_back(action_entry_json(entry));
    return out;
}

base::Result<ActionEntry> action_entry_from_json(const base::json::Value& value) {
    if (!value.is_object()) return std::unexpected(base::json::invalid_type(value, "struct ActionEntry"));
    ActionEntry entry;
    auto t = value.find("t");
    if (t == value.end()) return std::unexpected(base::json::missing_field("t"));
    auto stamp = base::json::as_i64(*t);
    if (!stamp) return std::unexpected(stamp.error());
    entry.t = *stamp;
    // The pointers let one loop fill three members. The order decides which error is reported when
    // several are missing: an object with only t fails on area.
    for (auto [key, field] : {std::pair{"area", &entry.area}, {"kind", &entry.kind}, {"name", &entry.name}}) {
        auto text = string_member(value, key);
        if (!text) return std::unexpected(text.error());
        *field = std::move(*text);
    }
    // A null detail is read as absent, but an empty string is kept as a present detail, which
    // actionlog_entry_valid then refuses.
    if (auto detail = value.find("detail"); detail != value.end() && !detail->is_null()) {
        auto text = base::json::as_string(*detail);
        if (!text) return std::unexpected(text.error());
        entry.detail = std::move(*text);
    }
    if (auto ok = value.find("ok"); ok != value.end() && !ok->is_null()) {
        auto flag = base::json::as_bool(*ok);
        if (!flag) return std::unexpected(flag.error());
        entry.ok = *flag;
    }
    return entry;
}

base::Result<std::vector<ActionEntry>> action_entries_from_json(const base::json::Value& value) {
    if (!value.is_array()) return std::unexpected(base::json::invalid_type(value, "a sequence"));
    std::vector<ActionEntry> entries;
    entries.reserve(value.size());
    for (const base::json::Value& element : value) {
        auto entry = action_entry_from_json(element);
        if (!entry) return std::unexpected(entry.error());
        entries.push_back(std::move(*entry));
    }
    return entries;
}

// ---- The log ---------------------------------------------------------------

struct ActionLog::State : std::enable_shared_from_this<ActionLog::State> {
    Options options;

    // This lock and path_mutex are held only for short copies and changes, and neither is taken
    // while the other is held. A flush takes them one after the other inside flush_mutex; keep
    // that order, and keep file work outside both.
    mutable std::mutex ring_mutex;
    std::deque<ActionEntry> ring;
    // Set after a change with the ring lock released; taken by a flush.
    std::atomic<bool> dirty{false};

    mutable std::mutex path_mutex;
    std::optional<std::filesystem::path> path;
    // Set by the first open even when its folder is empty, so it does not mean that a path exists.
    std::atomic<bool> opened{false};

    // One flush at a time: an older copy can never be renamed over a newer
    // one, and an "error" entry's own flush waits for a write in progress.
    std::mutex flush_mutex;

    // Guards the thread handle and flusher_done, and is the lock the condition variable waits on.
    std::mutex flusher_mutex;
    std::condition_variable flusher_cv;
    std::thread flusher;
    std::stop_source flusher_stop;
    bool flusher_done = false;

    std::optional<std::filesystem::path> current_path() const {
        std::lock_guard lock(path_mutex);
        return path;
    }

    std::vector<ActionEntry> copy() const {
        std::lock_guard lock(ring_mutex);
        return {ring.begin(), ring.end()};
    }

    void flush() {
        std::lock_guard serial(flush_mutex);
        auto target = current_path();
        if (!target) return;
        // The mark is taken before the ring is copied: a change made after the copy sets it again
        // and goes out with the next flush. Clearing it after the write would wipe out such a
        // mark. The path is checked earlier, so a log not yet open keeps its mark.
        if (!dirty.exchange(false, std::memory_order_acq_rel)) return;
        std::vector<ActionEntry> entries = copy();
        std::string text = base::json::write(action_entries_json(entries));
        if (!storage::atomic_write(*target, text)) dirty.store(true, std::memory_order_release);
    }

    bool record(ActionEntry entry) {
        if (!actionlog_entry_valid(entry)) return false;
        // Read now, because the entry is moved into the ring below.
        bool error = entry.kind == "error";
        {
            std::lock_guard lock(ring_mutex);
            actionlog_push_entry(ring, std::move(entry));
        }
        // Set after the entry is in the ring; set earlier, a flush in between could take the mark,
        // copy the ring without the entry and leave it unwritten until another change.
        dirty.store(true, std::memory_order_release);
        if (error) flush_soon();
        return true;
    }

    // A flush now, on this thread or the one write_elsewhere hands it to; a
    // flush there copies the ring when it runs, so nothing recorded is lost.
    void flush_soon() {
        if (options.write_elsewhere) {
            // The job holds only a weak reference, so one still queued after the log is gone does
            // not keep the state alive and does nothing. This needs the state to be owned by a
            // shared_ptr, as the constructor arranges.
            std::weak_ptr<State> self = weak_from_this();
            if (options.write_elsewhere([self] {
                    if (auto state = self.lock()) state->flush();
                })) {
                return;
            }
        }
        flush();
    }
};

namespace {

// The flusher thread: every interval, write what changed, until asked to stop.
void actionlog_flush_loop(const std::shared_ptr<ActionLog::State>& state, std::stop_token stop) {
    name_this_thread("qn-actionlog");
    // Sleeps before the first write; open has already flushed by the time this thread starts.
    while (base::sleep_unless_stopped(state->options.flush_interval, stop)) {
        base::run_guarded([&] { state->flush(); });
    }
    // Set and announced under the lock, so that stop_flusher cannot check the flag, miss the
    // notification and then wait out its full bound.
    std::lock_guard lock(state->flusher_mutex);
    state->flusher_done = true;
    state->flusher_cv.notify_all();
}

void start_warmup(std::function<void()> warmup) {
    if (!warmup) return;
    try {
        // The detached thread owns the moved function and nobody waits for it, so whatever the
        // function refers to must outlive the thread.
        std::thread([warmup = std::move(warmup)] {
            name_this_thread("qn-cpuinfo");
            base::run_guarded(warmup);
        }).detach();
    } catch (const std::system_error&) {
        // Without the thread the first diagnostic snapshot computes it itself.
    }
}

}  // namespace

ActionLog::ActionLog() : ActionLog(Options{}) {}

ActionLog::ActionLog(Options options) : state_(std::make_shared<State>()) {
    // Filled in here so that append can call the clock without testing for an empty function,
    // which would throw.
    if (!options.wall_clock) options.wall_clock = [] { return std::chrono::system_clock::now(); };
    state_->options = std::move(options);
}

ActionLog::~ActionLog() { stop_flusher(kDropStopBound); }

bool ActionLog::append(std::string_view area, std::string_view kind, std::string_view name,
                       std::optional<std::string_view> detail, std::optional<bool> ok) {
    ActionEntry entry{unix_ms(state_->options.wall_clock()), std::string(area), std::string(kind), std::string(name),
                      detail ? std::optional<std::string>(std::string(*detail)) : std::nullopt, ok};
    return state_->record(std::move(entry));
}

bool ActionLog::record(ActionEntry entry) { return state_->record(std::move(entry)); }

std::vector<ActionEntry> ActionLog::entries_copy() const { return state_->copy(); }

void ActionLog::clear() {
    {
        // The lock ends with this block because flush_soon may flush on this thread, and copy()
        // locks the same non-recursive mutex again.
        std::lock_guard lock(state_->ring_mutex);
        state_->ring.clear();
    }
    state_->dirty.store(true, std::memory_order_release);
    state_->flush_soon();
}

void ActionLog::flush() { state_->flush(); }

std::optional<std::filesystem::path> ActionLog::file_path() const { return state_->current_path(); }

void ActionLog::open(const std::filesystem::path& folder, const OpenOptions& options) {
    // The exchange lets just one caller through, even when two threads open at the same moment.
    if (state_->opened.exchange(true) || folder.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::path path = folder / kActionLogFileName;
    // Loaded before the path is set. Until then a flush does nothing, so an "error" entry from
    // another thread cannot overwrite the old file before it has been read.
    std::vector<ActionEntry> previous = load_entries(path);
    {
        std::lock_guard lock(state_->path_mutex);
        state_->path = path;
    }
    {
        std::lock_guard lock(state_->ring_mutex);
        // Going through the push function keeps the capacity: of a file with 250 entries and no
        // counted repeats, the last 200 remain.
        for (ActionEntry& entry : previous) actionlog_push_entry(state_->ring, std::move(entry));
    }
    std::string detail = std::string("prev_exit=") + (options.crashed ? "crash" : "clean") + " version=" +
                         options.version;
    append("app", "app", "app.start", detail);
    // Writes on the calling thread, without write_elsewhere, so the start entry does not wait for
    // the first interval.
    flush();
    start_warmup(options.warmup);
    if (!options.start_flusher) return;
    std::lock_guard lock(state_->flusher_mutex);
    try {
        // The loop takes the state by reference, but std::thread stores its own copy of the
        // shared_ptr and the reference is to that copy.
        state_->flusher = std::thread(actionlog_flush_loop, state_, state_->flusher_stop.get_token());
    } catch (const std::system_error&) {
        // Without a flusher the file still follows every "error" entry and every clear.
        state_->flusher_done = true;
    }
}

bool ActionLog::stop_flusher(std::chrono::milliseconds bound) {
    std::unique_lock lock(state_->flusher_mutex);
    // True also when no thread was started or when an earlier call has already joined it, so the
    // destructor may follow an explicit stop.
    if (!state_->flusher.joinable()) return true;
    state_->flusher_stop.request_stop();
    // The wait releases the lock, which the loop needs to report its end. Once it returns with the
    // flag set, the loop has let go of the lock for good, so joining while holding it cannot
    // deadlock.
    bool ended = state_->flusher_cv.wait_for(lock, bound, [this] { return state_->flusher_done; });
    // The thread holds its own reference to the state, so a late one may run on alone.
    if (ended) state_->flusher.join();
    else state_->flusher.detach();
    return ended;
}

ActionLog& action_log() {
    // Never destroyed: a crash hook running during exit may still append.
    static ActionLog* log = new ActionLog();
    return *log;
}

bool actionlog_append(std::string_view area, std::string_view kind, std::string_view name,
                      std::optional<std::string_view> detail, std::optional<bool> ok) {
    return action_log().append(area, kind, name, detail, ok);
}
bool actionlog_record(ActionEntry entry) { return action_log().record(std::move(entry)); }
std::vector<ActionEntry> actionlog_entries_copy() { return action_log().entries_copy(); }
void actionlog_flush() { action_log().flush(); }
void ActionLog::set_write_elsewhere(std::function<bool(std::function<void()>)> hand_off) {
    state_->options.write_elsewhere = std::move(hand_off);
}

void actionlog_write_elsewhere(std::function<bool(std::function<void()>)> hand_off) {
    action_log().set_write_elsewhere(std::move(hand_off));
}

void actionlog_open(const std::filesystem::path& folder, const ActionLog::OpenOptions& options) {
    action_log().open(folder, options);
}

// ---- Commands ----------------------------------------------------------

base::Result<base::json::Value> actionlog_push(ActionLog& log, const ActionlogPushArgs& args) {
    // A refused entry is skipped without failing the call: three entries of which one is invalid
    // give 2.
    std::uint64_t accepted = 0;
    for (const ActionEntry& entry : args.entries) {
        if (log.record(entry)) ++accepted;
    }
    return base::json::Value(accepted);
}
base::Result<base::json::Value> actionlog_push(const ActionlogPushArgs& args) { return actionlog_push(action_log(), args); }

base::Result<base::json::Record> actionlog_snapshot(ActionLog& log) {
    // The span refers to the temporary copy, which lives until the full expression ends, so the
    // JSON is built without holding the ring lock.
    return action_entries_json(log.entries_copy());
}
base::Result<base::json::Record> actionlog_snapshot() { return actionlog_snapshot(action_log()); }

base::Result<void> actionlog_clear(ActionLog& log) {
    log.clear();
    return {};
}
base::Result<void> actionlog_clear() { return actionlog_clear(action_log()); }

}  // namespace qn::support
