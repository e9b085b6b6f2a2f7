/*
 * Lays out a feedback store in a temporary folder and gives a test seeded items, recorded events
 * and digests of what lies on disk. seed() writes the files but fills registry_ in memory only;
 * save_seeded() puts it into the store, and registry() and record_move_to() read that saved copy,
 * so saving comes first. Events reach events_ through record(), from the sink given to state_ or
 * from recorder(), under one mutex because a move thread may emit while the test reads.
 * wait_for_move_end() sleeps until a closing event arrives, after which event_lines() gives the
 * sequence.
 */
#pragma once
// A review store with received items on disk: each item's files written
// into its folder and recorded in registry.json with their sizes and
// digests, a state whose sink records the review events, and waits for the
// end of a move thread.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "common/file_bytes.h"
#include "common/temp_folder.h"
#include "fb/folder.h"
#include "fb/folder_move.h"
#include "fb/frame.h"
#include "fb/store/prefs.h"
#include "fb/store/registry.h"
#include "net/sha256.h"
#include "fb/review_log.h"
#include "support/actionlog.h"

namespace qn::fb::testing {

namespace fs = std::filesystem;

// The name is joined to the item's folder; the bytes give the file's content, recorded size and
// digest.
struct SeedFile {
    std::string name;
    std::string bytes;
};

class ReceivedItemsTest : public qn::testing::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        store_ = dir_ / "feedback";
        fs::create_directories(store_ / "files");
        support::action_log().clear();
        resume_folder_moves();
        state_ = std::make_unique<FbState>(store_, [this](const std::string& name, const std::string& payload) {
            if (name != kFbEvent) return;
            // A payload that does not parse is still recorded, as a null value with an empty kind,
            // so it shows in event_lines() instead of vanishing.
            auto event = base::json::parse(payload).value_or(base::json::Value());
            // The type is read out before the event is moved into record().
            std::string type = event.is_object() ? event.value("type", "") : "";
            record(std::move(type), std::move(event));
        });
    }
    void TearDown() override {
        support::action_log().clear();
        TempFolderTest::TearDown();
    }

    // An item with its files written into `<files>/<thread>/v<n>[/answer-<id>]`.
    RegEntry& seed(ItemKind kind, std::int64_t id, std::int64_t thread, std::int64_t n,
                   const std::vector<SeedFile>& files, const fs::path& files_dir) {
        RegEntry entry;
        entry.kind = kind;
        entry.id = id;
        entry.thread_id = thread;
        entry.n = n;
        const fs::path dir = received_item_dir(files_dir, kind, thread, n, id);
        fs::create_directories(dir);
        entry.dir = dir.string();
        for (const SeedFile& f : files) {
            const fs::path at = dir / f.name;
            write(at, f.bytes);
            // Size and digest come from the bytes in memory, not from the written file. Each file
            // is recorded as "video", whatever its name.
            entry.files.push_back(RegFile{f.name, at.string(), f.bytes.size(), net::sha256_text(f.bytes), "video", {}, {}});
        }
        // Seeding the same kind and id again replaces the entry. The caller may still change the
        // returned entry until save_seeded() writes it.
        return registry_.items[item_key(kind, id)] = std::move(entry);
    }
    void save_seeded() { ASSERT_TRUE(save_registry(store_, registry_)); }
    Registry registry() { return load_registry(store_).value(); }
    Prefs prefs() { return load_prefs(store_).value(); }
    void save(const Prefs& p) { ASSERT_TRUE(save_prefs(store_, p)); }
    // A move record of every item outside the folder in force.
    void record_move_to(const fs::path& to) {
        Prefs p = prefs();
        // The list of items comes from the registry on disk, so items seeded but not yet saved
        // would be missing from the record.
        p.moving = MoveState{to.string(), items_outside_dir(registry(), to), 0, 1'760'000'000};
        save(p);
    }

    static void write(const fs::path& at, std::string_view bytes) {
        fs::create_directories(at.parent_path());
        std::ofstream(at, std::ios::binary) << bytes;
    }

    void record(std::string kind, base::json::Value payload) {
        std::lock_guard lock(events_mutex_);
        events_.push_back({std::move(kind), std::move(payload)});
        // Wakes a waiting test for every event; the wait itself picks out the closing ones.
        events_changed_.notify_all();
    }
    Emitter recorder() {
        // The kind is copied into a string because the record outlives the view. The emitter
        // points at this fixture and must not be called after it is gone.
        return [this](std::string_view kind, base::json::Value payload) { record(std::string(kind), std::move(payload)); };
    }
    // "kind" or "kind {payload without type}" of every event, in order.
    std::vector<std::string> event_lines() {
        std::lock_guard lock(events_mutex_);
        std::vector<std::string> out;
        // Each pair is copied, so erasing "type" leaves the recorded event whole and the lines can
        // be asked for again.
        for (auto [kind, payload] : events_) {
            if (payload.is_object()) payload.erase("type");
            out.push_back(kind + " " + base::json::write(payload));
        }
        return out;
    }
    // Waits, bounded, for the thread's last event.
    bool wait_for_move_end(std::chrono::seconds bound = std::chrono::seconds(60)) {
        std::unique_lock lock(events_mutex_);
        // False means the bound ran out. Events recorded earlier count too, and the fixture does
        // not clear events_, so after one finished move a second wait returns at once.
        return events_changed_.wait_for(lock, bound, [this] {
            for (const auto& [kind, payload] : events_) {
                if (kind == "move-done" || kind == "move-fail") return true;
            }
            return false;
        });
    }
    // Fully qualified, since the bare name would find this member and call itself.
    static std::vector<std::string> review_log() { return qn::fb::testing::review_log(); }
    // Path to digest of every regular file under `folder`.
    static std::map<std::string, std::string> digests_under(const fs::path& folder) {
        std::map<std::string, std::string> out;
        std::error_code ec;
        // With the error code, a folder that cannot be opened gives the end iterator and so an
        // empty map instead of an exception.
        for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator(); ++it) {
            // A file that cannot be hashed stays in the map with "?", so it still counts as
            // present.
            if (it->is_regular_file()) out[it->path().string()] = net::sha256_file(it->path()).value_or("?");
        }
        return out;
    }

    fs::path store_;
    // What seed() has built so far; it changes independently of the registry.json that registry()
    // loads.
    Registry registry_;
    std::unique_ptr<FbState> state_;
    // Guards events_, and is the mutex events_changed_ waits on.
    std::mutex events_mutex_;
    std::condition_variable events_changed_;
    std::vector<std::pair<std::string, base::json::Value>> events_;
};

}  // namespace qn::fb::testing
