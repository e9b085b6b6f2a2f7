// One change of the registry as every writer makes it: take the store lock,
// load registry.json, change one received item, save the whole file. On a
// registry of 10,000 received items (two files each, a layout) and 2,000
// sent versions (a file, every fourth with a held montage) it prints the
// median and the slowest change and the load and save parts of it. It
// checks only that no change was lost, never a time.
//
//   qn_registry_bench [--items N] [--sent M] [--changes K] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "fb/store/registry.h"
#include "fb/store/store_lock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qn::fb::ItemKind;
using qn::fb::RegEntry;
using qn::fb::RegFile;
using qn::fb::Registry;
using qn::fb::SentEntry;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Only fills in a record; the path names a file that is never written. The size grows with the
// item number, so item 7 gets 150,000,007 for both of its files.
RegFile file(const std::string& dir, std::size_t item, int k) {
    RegFile out;
    out.name = "clip" + std::to_string(k) + ".mp4";
    out.path = dir + "/" + out.name;
    out.size = 150'000'000 + item;
    out.sha256 = std::string(64, 'c');
    out.role = k == 0 ? "video" : "frame_full";
    out.item_id = "item-" + std::to_string(item);
    return out;
}

Registry registry_of(std::size_t items, std::size_t sent) {
    Registry registry;
    const std::string root = "/home/someone/.local/share/eu.qn.veduzade/feedback/files";
    for (std::size_t i = 0; i < items; ++i) {
        RegEntry entry;
        // Every third item is an answer, starting with 0. The timed loop repeats this rule to look
        // an item up, so the two must change together.
        entry.kind = i % 3 == 0 ? ItemKind::answer : ItemKind::version;
        entry.id = static_cast<std::int64_t>(i);
        // Four items share a thread and n tells them apart: item 7 is n = 4 of thread 1, item 8 is
        // n = 1 of thread 2.
        entry.thread_id = static_cast<std::int64_t>(i / 4);
        entry.n = static_cast<std::int64_t>(i % 4 + 1);
        // The folder is derived from kind, thread, n and id, so those are set first, and the file
        // records after it need entry.dir.
        entry.dir = qn::fb::received_item_dir(root, entry.kind, entry.thread_id, entry.n, entry.id).string();
        entry.files = {file(entry.dir, i, 0), file(entry.dir, i, 1)};
        entry.layout = qn::base::json::Value{{"frames", {1, 2, 3}}, {"pages", i % 5}};
        entry.expires_at = 1'900'000'000;
        entry.downloaded_at = 1'700'000'000;
        registry.items[qn::fb::item_key(entry.kind, entry.id)] = std::move(entry);
    }
    for (std::size_t s = 0; s < sent; ++s) {
        SentEntry entry;
        entry.version_id = static_cast<std::int64_t>(100'000 + s);
        entry.thread_id = static_cast<std::int64_t>(s / 3);
        entry.n = static_cast<std::int64_t>(s % 3 + 1);
        entry.session = "session-" + std::to_string(s % 40);
        // The three versions of a thread get the same path, clip0.mp4 in the thread's "sent"
        // folder, with different sizes. That works because these are records only.
        entry.files = {file(root + "/" + std::to_string(entry.thread_id) + "/sent", s, 0)};
        entry.link_id = 12;
        entry.thread_kind = "video";
        entry.layout = qn::base::json::Value{{"pages", s % 5}};
        entry.source = "montage";
        if (s % 4 == 0) {
            entry.prep = qn::fb::Prep{
                "montage", qn::base::json::Value{{"assets", "/tmp/a-" + std::to_string(s)}, {"clips", {1, 2}}}, 62.5,
                "", false};
        }
        // A later version replaces the thread kept for its session. With 2,000 versions session-0
        // is last set at s = 1,960 and ends on thread 653.
        registry.session_threads[entry.session] = entry.thread_id;
        registry.sent[qn::fb::sent_key(entry.version_id)] = std::move(entry);
    }
    return registry;
}

// Sorts its own copy. For the default 50 changes it returns index 25, the 26th smallest, and for
// the 10 text rounds index 5, the sixth smallest. An empty list has no element to return.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t items = 10'000;
    std::size_t sent = 2'000;
    int changes = 50;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--items") == 0) {
            items = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--sent") == 0) {
            sent = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--changes") == 0) {
            changes = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        }
    }
    // Items must be above zero because the loop takes k modulo items, and changes because the
    // medians need a value. Zero sent versions are allowed.
    if (items == 0 || changes <= 0) {
        std::fprintf(stderr, "usage: qn_registry_bench [--items N] [--sent M] [--changes K] [--dir FOLDER]\n");
        return 2;
    }
    // A folder named after the process holds the store, so runs side by side do not clear each
    // other's files. Both cleanups remove this outer folder, not just the store in it.
    const fs::path store = dir / ("qn-registry-bench-" + std::to_string(qn::base::file_io::process_id())) / "feedback";
    std::error_code ec;
    fs::remove_all(store.parent_path(), ec);

    // This copy is never changed. The timed loop works on what it loads from the disk, and the
    // text measurement at the end starts from this one again.
    const Registry start = registry_of(items, sent);
    if (auto saved = qn::fb::save_registry(store, start); !saved) {
        std::fprintf(stderr, "first save failed: %s\n", saved.error().message.c_str());
        return 1;
    }
    const auto bytes = fs::file_size(store / "registry.json", ec);

    std::vector<double> whole, loads, saves;
    for (int k = 0; k < changes; ++k) {
        // registry_of uses the loop index as the id, so any number below items names an existing
        // entry. Past the last item the ids start again at 0.
        const auto id = static_cast<std::int64_t>(static_cast<std::size_t>(k) % items);
        const auto began = Clock::now();
        // Held until the pass ends, also when it ends by an early return, so no other holder of
        // this lock can write between the load and the save.
        auto guard = qn::fb::lock_review_store();
        auto registry = qn::fb::load_registry(store);
        loads.push_back(ms_since(began));
        if (!registry) {
            std::fprintf(stderr, "load failed: %s\n", registry.error().message.c_str());
            return 1;
        }
        // The second argument follows registry_of: id 3 is looked up as an answer, id 4 as a
        // version. A mismatch would give null and end the run.
        RegEntry* entry = qn::fb::registry_find(*registry, id % 3 == 0, id);
        if (entry == nullptr) {
            std::fprintf(stderr, "item %lld not found\n", static_cast<long long>(id));
            return 1;
        }
        // The pointer leads into the loaded registry, so the save below writes this change. The
        // number stays ten digits long, 1700000000 becoming 1700000001, so the file does not grow
        // from pass to pass.
        ++entry->downloaded_at;
        const auto saving = Clock::now();
        if (auto saved = qn::fb::save_registry(store, *registry); !saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
            return 1;
        }
        saves.push_back(ms_since(saving));
        whole.push_back(ms_since(began));
    }

    auto end = qn::fb::load_registry(store);
    long long counted = 0;
    if (end) {
        // An untouched item adds 0 and a changed one adds its number of changes. With 20 items and
        // 50 changes, ten items add 3 and ten add 2, which gives 50 again.
        for (const auto& [key, entry] : end->items) counted += entry.downloaded_at - 1'700'000'000;
    }
    fs::remove_all(store.parent_path(), ec);
    // Sent versions are never changed here, but each save rewrites the whole file, so their number
    // is checked as well.
    if (!end || end->items.size() != items || end->sent.size() != sent || counted != changes) {
        std::fprintf(stderr, "changes lost: %lld of %d kept\n", counted, changes);
        return 1;
    }
    std::printf("registry of %zu items and %zu sent versions, %ju bytes, %d changes\n", items, sent,
                static_cast<std::uintmax_t>(bytes), changes);
    std::printf("change (lock, load, change one item, save): median %.2f ms, slowest %.2f ms\n", median(whole),
                *std::max_element(whole.begin(), whole.end()));
    std::printf("  load median %.2f ms, save median %.2f ms\n", median(loads), median(saves));

    // The text alone, without the disk: what the reader and the writer cost.
    std::vector<double> reads, writes;
    const std::string text = qn::fb::registry_text(start);
    // Ten rounds at most, fewer if fewer changes were asked for. Nothing here touches the store,
    // whose folder is already gone.
    for (int k = 0; k < std::min(changes, 10); ++k) {
        auto began = Clock::now();
        auto parsed = qn::fb::registry_from_text(text);
        reads.push_back(ms_since(began));
        if (!parsed) return 1;
        began = Clock::now();
        // The size check makes sure that reading and writing again lost no text by length; it does
        // not compare the contents. A difference ends the run with status 1.
        if (qn::fb::registry_text(*parsed).size() != text.size()) return 1;
        writes.push_back(ms_since(began));
    }
    std::printf("  text only: read median %.2f ms, write median %.2f ms\n", median(reads), median(writes));
    return 0;
}
