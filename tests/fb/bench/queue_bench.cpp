// The queue snapshot the interface asks for after every review action, as
// the main thread answers it: journal, registry and cache read afresh, every
// kept file of every sent version looked at, the assets folders of held
// montages listed, the answer written as text. On a store of 200 sent
// versions (two kept files each, every fourth with a montage's assets),
// 100 queued jobs and 300 received items it prints the first call, the
// fastest, the median and the slowest, and the registry's size. It checks
// only that the answer holds what the store holds, never a time.
//
//   qn_queue_bench [--sent N] [--jobs M] [--received R] [--calls K]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/bench_files.h"
#include "fb/frame.h"
#include "fb/queue_control.h"
#include "fb/store/cache.h"
#include "fb/store/journal.h"
#include "fb/store/registry.h"

namespace {

namespace fs = std::filesystem;
using qn::bench::Clock;
using qn::base::json::Value;
using namespace qn::fb;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Makes the parent folders first, so callers can name a folder that does not exist yet. The stream
// is a temporary and closes at the end of its statement, so the bytes are handed over before the
// function returns.
void write_bytes(const fs::path& path, std::size_t n) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(n, 'x');
}

// Writes a real file and returns the record that describes it, with path and size matching the
// disk. The hash is 64 filler letters, not the digest of the content.
RegFile kept(const fs::path& folder, const std::string& name, std::size_t size) {
    write_bytes(folder / name, size);
    return RegFile{name, (folder / name).string(), size, std::string(64, 'a'), "main", "item-1", std::nullopt};
}

const char* const kStatuses[] = {"waiting", "answered", "expired", "downloaded", "uploading"};

// Fills a store whose counts main can check exactly: `sent` entries in registry.sent, `received`
// entries in registry.items and `jobs` entries spread over the three lists of the journal.
void build_store(const fs::path& store, std::size_t sent, std::size_t jobs, std::size_t received) {
    Registry registry;
    Cache cache;
    for (std::size_t s = 0; s < sent; ++s) {
        SentEntry entry;
        entry.version_id = static_cast<std::int64_t>(10'000 + s);
        // Three versions share a thread: s = 0, 1, 2 are v1 to v3 of thread 1, and s = 3 is v1 of
        // thread 2. Thread and n together give each version its own folder below.
        entry.thread_id = static_cast<std::int64_t>(s / 3 + 1);
        entry.n = static_cast<std::int64_t>(s % 3 + 1);
        entry.session = "session-" + std::to_string(s % 40);
        const fs::path folder = store / "files" / std::to_string(entry.thread_id) / ("v" + std::to_string(entry.n)) / "sent";
        entry.files = {kept(folder, "cut.mp4", 4096), kept(folder, "still.png", 1024)};
        entry.link_id = 12;
        entry.thread_kind = "video";
        entry.layout = Value{{"pages", s % 5}, {"order", {1, 2, 3}}};
        entry.source = "montage";
        // Each of these versions gets 16 real files, 12 of 2,048 bytes and 4 of 512, or 26,624
        // bytes in all. The four in "nested" are reached only by a walk that goes into subfolders.
        if (s % 4 == 0) {
            const fs::path assets = store / "tmp" / ("a-" + std::to_string(s));
            for (int k = 0; k < 12; ++k) write_bytes(assets / ("clip" + std::to_string(k) + ".mov"), 2048);
            for (int k = 0; k < 4; ++k) write_bytes(assets / "nested" / ("n" + std::to_string(k) + ".wav"), 512);
            // The snapshot's assets path must be the folder just filled, as it is what ties this
            // entry to those files.
            entry.prep = Prep{"montage", Value{{"assets", assets.string()}, {"clips", {1, 2}}}, 62.5, "", false};
        }
        // Sessions repeat every 40 versions and the last one written wins. With 200 versions
        // session-0 is set for s = 0, 40, 80, 120 and 160, and ends on thread 54.
        registry.session_threads[entry.session] = entry.thread_id;
        // Every fifth thread was never polled.
        if (entry.thread_id % 5 != 0) {
            // The first version of a thread finds a null value here and creates the thread object.
            // Later versions of that thread append to its list, so the object must not be built
            // again.
            Value& thread = cache.threads[std::to_string(entry.thread_id)];
            if (thread.is_null()) thread = Value{{"id", entry.thread_id}, {"direction", "out"}, {"versions", Value::array()}};
            thread["versions"].push_back(Value{{"version_id", entry.version_id},
                                               {"status", kStatuses[s % 5]},
                                               {"can_reupload", s % 2 == 0},
                                               {"expires_at", 1'900'000'000}});
        }
        // std::move is only a cast here. The key is computed from version_id before the assignment
        // takes the entry's contents.
        registry.sent[sent_key(entry.version_id)] = std::move(entry);
    }
    // Received items exist only as records: their paths are filled in, but no file is written for
    // them. Four items share a thread, so 300 items cover threads 900 to 974.
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(received); ++i) {
        RegEntry item;
        item.kind = i % 3 == 0 ? ItemKind::answer : ItemKind::version;
        item.id = 50'000 + i;
        item.thread_id = 900 + i / 4;
        item.n = i % 4 + 1;
        item.dir = (store / "files" / std::to_string(item.thread_id)).string();
        item.files = {RegFile{"a.mp4", item.dir + "/a.mp4", 1000, std::string(64, 'b'), "main", std::nullopt, std::nullopt},
                      RegFile{"b.png", item.dir + "/b.png", 100, std::string(64, 'c'), "frame", std::nullopt, std::nullopt}};
        item.layout = Value{{"frames", {1, 2, 3}}};
        item.expires_at = 1'900'000'000;
        registry.items[item_key(item.kind, item.id)] = std::move(item);
    }
    for (int a = 0; a < 20; ++a) {
        cache.asks[std::to_string(100 + a)] = Value{{"asked_at", 1'700'000'000}, {"retry_at", 1'700'086'400}};
    }
    (void)save_registry(store, registry);
    (void)save_cache(store, cache);

    Journal journal;
    for (std::size_t j = 0; j < jobs; ++j) {
        // The last digit of j picks the kind of job: 0 to 5 is an upload, 6 to 8 a download, 9 a
        // message. 100 jobs become 60, 30 and 10.
        if (j % 10 < 6) {
            UpJob up = new_up_job("version", 1'700'000'000);
            up.session = "session-" + std::to_string(j % 40);
            up.thread_id = static_cast<std::int64_t>(j + 1);
            up.layout = Value{{"pages", 3}};
            for (int k = 0; k < 2; ++k) {
                UpSrc f;
                // The path is built from up.id, which new_up_job has to have set. No file is
                // written there.
                f.path = (store / "tmp" / (up.id + "-" + std::to_string(k) + ".mp4")).string();
                f.name = "clip.mp4";
                f.mime = "video/mp4";
                f.size = 150'000'000;
                f.sha256 = std::string(64, 'd');
                f.role = "main";
                f.up.file_id = static_cast<std::int64_t>(j * 2 + k);
                f.up.url = "https://storage.example/up?sig=0123456789abcdef";
                f.up.headers = {{"Content-Type", "video/mp4"}};
                // The first file is marked done and the second is not, so each upload job stands
                // halfway.
                f.up.done = k == 0;
                up.files.push_back(std::move(f));
            }
            // Both this test and the one on the last digit must hold, so of every 20 values of j
            // only 0, 4 and 12 get a preparation: 15 for 100 jobs.
            if (j % 4 == 0) up.prep = Prep{"transcode", Value{{"input", "/x.mov"}}, 12.0, "/o.mp4", false};
            journal.ups.push_back(std::move(up));
        } else if (j % 10 < 9) {
            DlJob dl;
            dl.kind = "version";
            dl.id = static_cast<std::int64_t>(70'000 + j);
            dl.thread_id = 5;
            // Three files with only the first done, so a download too is caught partway.
            dl.files.resize(3);
            dl.files[0].done = true;
            journal.dls.push_back(std::move(dl));
        } else {
            journal.msgs.push_back(new_msg_job(7, "Когда будет следующая версия?", std::nullopt,
                                               Value{{"t", 12.5}}, 1'700'000'000));
        }
    }
    (void)save_journal(store, journal);
}

// The copy matters here: main prints times.front() as the first call in the same statement that
// asks for the median, and sorting the caller's list could turn that into the fastest call. The
// list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t sent = 200;
    std::size_t jobs = 100;
    std::size_t received = 300;
    int calls = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--sent") == 0) {
            sent = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--jobs") == 0) {
            jobs = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--received") == 0) {
            received = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--calls") == 0) {
            calls = std::atoi(argv[i + 1]);
        }
    }
    // At least one call is needed, because front, min_element, max_element and median below all
    // read an element of the list.
    if (calls <= 0) {
        std::fprintf(stderr, "usage: qn_queue_bench [--sent N] [--jobs M] [--received R] [--calls K]\n");
        return 2;
    }
    const fs::path scratch = qn::bench::bench_folder("qn-queue-bench");
    const fs::path store = scratch / "feedback";
    build_store(store, sent, jobs, received);
    std::error_code ec;
    const auto registry_bytes = fs::file_size(store / "registry.json", ec);
    // One state object serves every call, so the first call is made on a fresh one and the later
    // ones on a used one. That is why the first time is printed apart.
    FbState state(store, {});

    std::vector<double> times;
    std::size_t bytes = 0;
    bool whole = true;
    for (int k = 0; k < calls; ++k) {
        // The reply leaves the main thread as text, so the writing counts too.
        const auto began = Clock::now();
        auto answer = queue_reply(&state);
        // A missing answer gives an empty text instead of being dereferenced. Its time is still
        // stored, but the loop then stops and the run ends as failed before any time is printed.
        const std::string text = answer ? qn::base::json::write(*answer) : std::string();
        times.push_back(ms_since(began));
        if (!answer) {
            whole = false;
            break;
        }
        const Value& q = (*answer)["queue"];
        // These checks run after the time is taken, so they cost the measurement nothing. An
        // earlier false is kept, so one wrong answer fails the run. With the defaults the counts
        // must be 200 sent, 60 + 30 + 10 jobs and 300 received.
        whole = whole && (*answer)["sent"].size() == sent && q["ups"].size() + q["dls"].size() + q["msgs"].size() == jobs &&
                (*answer)["registry"].size() == received && (*answer)["held"]["files"].get<std::uint64_t>() > 0;
        bytes = text.size();
    }
    // The folder is removed before the result is judged, so a failed run leaves no store behind
    // either.
    fs::remove_all(scratch, ec);
    if (!whole) {
        std::fprintf(stderr, "the snapshot does not hold what the store holds\n");
        return 1;
    }
    std::printf("fb_queue over %zu sent versions, %zu jobs, %zu received items: registry.json %ju bytes, answer %zu "
                "bytes, %d calls\n",
                sent, jobs, received, static_cast<std::uintmax_t>(registry_bytes), bytes, calls);
    // The fastest call shows what a machine that is not busy with other work gives.
    std::printf("first %.2f ms, fastest %.2f ms, median %.2f ms, slowest %.2f ms\n", times.front(),
                *std::min_element(times.begin(), times.end()), median(times),
                *std::max_element(times.begin(), times.end()));
    return 0;
}
