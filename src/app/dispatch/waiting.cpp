/*
 * Keeps the list of unfinished jobs in a JSON file, so that a later start can take them up again.
 * Each change holds the mutex while it reads the whole file, alters the list and writes it back;
 * no list is held in memory between calls. At start, waiting_resume opens the file, marks entries
 * that are too old as expired, and restores and starts the others through the hooks. Until a path
 * has been opened, loads are empty and changes do nothing.
 */
#include "app/dispatch/waiting.h"

#include <fstream>
#include <sstream>
#include <system_error>

#include "app/dispatch/jobs.h"
#include "base/timefmt.h"
#include "storage/atomic.h"

namespace qn::app {

namespace {

std::optional<Waiting> entry_from(const base::json::Value& value) {
    if (!value.is_object()) return std::nullopt;
    // Yields a pointer into `value`, or null when the member is missing or not a string; the
    // strings are copied only once every check has passed.
    auto text = [&](const char* key) -> const base::json::Value* {
        auto it = value.find(key);
        return it != value.end() && it->is_string() ? &*it : nullptr;
    };
    const auto* key = text("key");
    const auto* job = text("job");
    const auto* model = text("model");
    auto started = value.find("started_ms");
    auto req = value.find("req");
    if (key == nullptr || job == nullptr || model == nullptr) return std::nullopt;
    // A negative, fractional or quoted start time disqualifies the entry, as the age is later
    // worked out in unsigned arithmetic.
    if (started == value.end() || !started->is_number_unsigned()) return std::nullopt;
    if (req == value.end() || !req->is_object()) return std::nullopt;
    return Waiting{key->get<std::string>(), job->get<std::string>(), model->get<std::string>(),
                   started->get<std::uint64_t>(), *req};
}

std::uint64_t system_unix_ms() {
    const auto now = base::timefmt::unix_millis_now();
    // A clock set before 1970 gives 0; casting the negative number would give a huge time instead.
    return now > 0 ? static_cast<std::uint64_t>(now) : 0;
}

}  // namespace

std::string waiting_text(const std::vector<Waiting>& list) {
    base::json::Record array = base::json::Record::array();
    for (const auto& entry : list) {
        base::json::Record one = base::json::Record::object();
        one["key"] = entry.key;
        one["job"] = entry.job;
        one["model"] = entry.model;
        one["started_ms"] = entry.started_ms;
        one["req"] = base::json::Record(entry.req);
        array.push_back(std::move(one));
    }
    return base::json::write(array);
}

WaitingLoad parse_waiting(std::string_view text) {
    auto value = base::json::parse(text);
    // Text that is no array counts as damaged with nothing to keep. In an array, damage is per
    // element: one good entry followed by the number 5 loads as one entry with `damaged` set.
    if (!value || !value->is_array()) return {{}, true};
    WaitingLoad load;
    for (const auto& element : *value) {
        if (auto entry = entry_from(element)) {
            load.list.push_back(std::move(*entry));
        } else {
            load.damaged = true;
        }
    }
    return load;
}

WaitingFile::WaitingFile() : WaitingFile(system_unix_ms) {}

WaitingFile::WaitingFile(Clock clock) : clock_(std::move(clock)) {}

void WaitingFile::open(std::filesystem::path path) {
    std::lock_guard lock(mutex_);
    // The first path stays for the life of the object; later calls change nothing.
    if (!path_) path_ = std::move(path);
}

std::optional<std::filesystem::path> WaitingFile::path() const {
    std::lock_guard lock(mutex_);
    return path_;
}

WaitingLoad WaitingFile::load() const {
    std::lock_guard lock(mutex_);
    return load_locked();
}

// The caller must hold the mutex. That lets add and remove keep it from the load to the save, so
// two changes cannot overwrite each other.
WaitingLoad WaitingFile::load_locked() const {
    if (!path_) return {};
    std::ifstream in(*path_, std::ios::binary);
    // A file that cannot be opened, as before the first add, reads as an empty, undamaged list.
    if (!in) return {};
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return {};
    return parse_waiting(text.str());
}

void WaitingFile::save_locked(const std::vector<Waiting>& list, bool damaged) {
    if (!path_) return;
    // This must come before the write, which puts the new list at the same path. At clock value
    // 5000 the old file's name gains ".bad-5000".
    if (damaged) {
        // Keep what could not be read for a look by hand.
        auto aside = *path_;
        aside += ".bad-" + std::to_string(clock_());
        std::error_code ignored;
        std::filesystem::rename(*path_, aside, ignored);
    }
    // A failed write only costs the jobs their resumability.
    (void)storage::atomic_write(*path_, waiting_text(list));
}

void WaitingFile::add(Waiting entry) {
    std::lock_guard lock(mutex_);
    if (!path_) return;
    WaitingLoad load = load_locked();
    bool replaced = false;
    for (auto& old : load.list) {
        if (old.key != entry.key) continue;
        // Adding a key again keeps its first start time and its place in the list, so the age
        // limit is not extended: an entry from 1000 added again at 9000 still counts from 1000.
        entry.started_ms = old.started_ms;
        old = std::move(entry);
        replaced = true;
        break;
    }
    if (!replaced) load.list.push_back(std::move(entry));
    save_locked(load.list, load.damaged);
}

void WaitingFile::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    if (!path_) return;
    WaitingLoad load = load_locked();
    const auto before = load.list.size();
    std::erase_if(load.list, [&](const Waiting& entry) { return entry.key == key; });
    // An unknown key causes no write, so a damaged file also stays where it is until a real
    // change.
    if (load.list.size() != before) save_locked(load.list, load.damaged);
}

WaitingFile& waiting_file() {
    // Built on first use, which C++ makes safe when several threads arrive at once; all callers
    // share its mutex.
    static WaitingFile file;
    return file;
}

void waiting_remove(std::string_view key) { waiting_file().remove(key); }

WaitingResumeReport waiting_resume(WaitingFile& file, const std::optional<std::filesystem::path>& folder, Jobs& jobs,
                                   const WaitingResumeHooks& hooks) {
    WaitingResumeReport report;
    if (!folder) return report;
    file.open(*folder / waiting_file_name);
    // A copy that stays unchanged from here on: `resumable` points into it, and the removals below
    // rewrite only the file.
    const std::vector<Waiting> list = file.load().list;
    const std::uint64_t now = file.now_ms();
    std::vector<const Waiting*> resumable;
    for (const auto& entry : list) {
        // A start time ahead of the clock counts as age 0. With now 500 and a start of 900, plain
        // subtraction would wrap to a huge age and expire the job.
        const std::uint64_t age = now > entry.started_ms ? now - entry.started_ms : 0;
        // An age of exactly the limit has already expired. This is settled before the hooks are
        // looked at, so old jobs are marked even when nothing can be resumed.
        if (age >= waiting_resume_limit_ms) {
            jobs.mark_expired(entry.key, entry.job, entry.started_ms);
            report.expired.push_back(entry.key);
        } else {
            resumable.push_back(&entry);
        }
    }
    // Without cloud generation nothing can run again: the entries wait in
    // the file for a start that has it.
    if (!hooks.start || !hooks.request_readable) return report;
    for (const Waiting* entry : resumable) {
        // A request that can no longer be read would fail at every start, so its entry leaves the
        // file.
        if (!hooks.request_readable(entry->req)) {
            file.remove(entry->key);
            report.dropped.push_back(entry->key);
            continue;
        }
        const std::uint64_t run = jobs.restore(entry->key, entry->job, entry->started_ms);
        // A run of 0 means there is nothing to start: the entry is neither reported nor removed
        // here.
        if (run == 0) continue;
        // The job is restored first because the start hook needs its run number.
        hooks.start(*entry, run);
        report.resumed.push_back(entry->key);
    }
    return report;
}

}  // namespace qn::app
