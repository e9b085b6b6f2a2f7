// One change of the review journal as every writer makes it: take the store
// lock, load journal.json, change one upload job, save the whole file. On a
// journal of 2,000 upload jobs (two files each, with upload targets, a
// layout and, for every fourth job, a preparation) it prints the median and
// the slowest change and the load and save parts of it. It checks only that
// no change was lost, never a time.
//
//   qn_journal_bench [--jobs N] [--changes K] [--dir FOLDER]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "fb/store/journal.h"
#include "fb/store/store_lock.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using qn::fb::Journal;
using qn::fb::UpJob;
using qn::fb::UpSrc;

double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// The id is job * 2 + k, so no two files in the journal share one: job 3 gets 6 for k = 0 and 7
// for k = 1.
UpSrc file(std::size_t job, int k) {
    UpSrc out;
    out.path = "/home/someone/.local/share/eu.qn.veduzade/feedback/tmp/a-" + std::to_string(job) + "/clip" +
               std::to_string(k) + ".mp4";
    out.name = "clip" + std::to_string(k) + ".mp4";
    out.mime = "video/mp4";
    out.size = 150'000'000 + job;
    out.sha256 = std::string(64, 'c');
    out.role = k == 0 ? "video" : "frame_full";
    out.item_id = "item-" + std::to_string(job);
    out.up.file_id = static_cast<std::int64_t>(job * 2 + static_cast<std::size_t>(k));
    out.up.url = "https://uploads.example.com/bucket/" + std::to_string(job) + "?X-Signature=" + std::string(96, 'f');
    out.up.headers = {{"content-type", "video/mp4"}, {"x-amz-acl", "private"}};
    out.up.expires_at = 1'900'000'000;
    return out;
}

Journal journal_of(std::size_t jobs) {
    Journal journal;
    for (std::size_t j = 0; j < jobs; ++j) {
        // The job's id has to come from new_up_job, since nothing here sets it. Ids must differ
        // between jobs, because the timed loop finds its job by id and a shared one would count a
        // single change twice.
        UpJob job = qn::fb::new_up_job("version", 1'700'000'000);
        job.session = "session-" + std::to_string(j % 40);
        job.link_id = 12;
        job.title = "Ролик для клиента №" + std::to_string(j);
        job.thread_kind = "video";
        job.source = "montage";
        job.preset = "high";
        // The layout copies job.title, so the title has to be set before this line.
        job.layout = qn::base::json::Value{{"frames", {1, 2, 3}}, {"pages", j % 5}, {"title", job.title}};
        job.thread_id = static_cast<std::int64_t>(j);
        job.files = {file(j, 0), file(j, 1)};
        // With 2,000 jobs this gives 500 preparations, for j = 0, 4, 8 and so on.
        if (j % 4 == 0) {
            qn::fb::Prep prep;
            prep.kind = "montage";
            prep.snapshot = qn::base::json::Value{{"assets", "/tmp/a-" + std::to_string(j)}, {"clips", {1, 2}}};
            prep.dur = 62.5;
            prep.out = "/tmp/" + job.id + ".mp4";
            job.prep = prep;
        }
        journal.ups.push_back(std::move(job));
    }
    return journal;
}

// Takes the values by copy, so sorting leaves the caller's list in its order of measurement. An
// even count gives the upper of the two middle values: for 100 values it is index 50, the 51st
// smallest. The list must not be empty.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t jobs = 2000;
    int changes = 100;
    fs::path dir = fs::temp_directory_path();
    // Options are read in pairs of name and value. An unknown name is skipped with its value, and
    // a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--jobs") == 0) {
            jobs = static_cast<std::size_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--changes") == 0) {
            changes = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        }
    }
    // Zero jobs would make the remainder by jobs below divide by zero, and zero changes would
    // leave median nothing to pick from. Text that is not a number reads as 0 and ends here too.
    if (jobs == 0 || changes <= 0) {
        std::fprintf(stderr, "usage: qn_journal_bench [--jobs N] [--changes K] [--dir FOLDER]\n");
        return 2;
    }
    // The process id keeps two runs in the same --dir apart. The store lies one level below that
    // folder, so removing the parent path clears everything this run wrote.
    const fs::path store = dir / ("qn-journal-bench-" + std::to_string(qn::base::file_io::process_id())) / "feedback";
    std::error_code ec;
    fs::remove_all(store.parent_path(), ec);

    const Journal start = journal_of(jobs);
    if (auto saved = qn::fb::save_journal(store, start); !saved) {
        std::fprintf(stderr, "first save failed: %s\n", saved.error().message.c_str());
        return 1;
    }
    const auto bytes = fs::file_size(store / "journal.json", ec);

    std::vector<double> whole, loads, saves;
    for (int k = 0; k < changes; ++k) {
        // Changes walk through the jobs in order and wrap round. With 10 jobs and 25 changes the
        // first five jobs are changed three times and the others twice, which still adds up to 25.
        const std::string& id = start.ups[static_cast<std::size_t>(k) % jobs].id;
        const auto began = Clock::now();
        // The guard lives until the end of this pass, so load, change and save happen under one
        // lock. The clock already runs, so waiting for the lock counts in both the load part and
        // the whole change.
        auto guard = qn::fb::lock_review_store();
        auto journal = qn::fb::load_journal(store);
        loads.push_back(ms_since(began));
        if (!journal) {
            std::fprintf(stderr, "load failed: %s\n", journal.error().message.c_str());
            return 1;
        }
        for (UpJob& job : journal->ups) {
            if (job.id == id) ++job.fails;
        }
        const auto saving = Clock::now();
        if (auto saved = qn::fb::save_journal(store, *journal); !saved) {
            std::fprintf(stderr, "save failed: %s\n", saved.error().message.c_str());
            return 1;
        }
        saves.push_back(ms_since(saving));
        whole.push_back(ms_since(began));
    }

    auto end = qn::fb::load_journal(store);
    long counted = 0;
    if (end) {
        // Each pass adds one to a single job's fails, so the sum over a journal that started at
        // zero equals the number of changes. A save that dropped an earlier change would make it
        // smaller.
        for (const UpJob& job : end->ups) counted += job.fails;
    }
    // The reloaded journal is already in memory, so the folder can go before the check, and a
    // failed check leaves nothing on the disk.
    fs::remove_all(store.parent_path(), ec);
    if (!end || end->ups.size() != jobs || counted != changes) {
        std::fprintf(stderr, "changes lost: %ld of %d kept\n", counted, changes);
        return 1;
    }
    std::printf("journal of %zu upload jobs, %ju bytes, %d changes\n", jobs, static_cast<std::uintmax_t>(bytes), changes);
    std::printf("change (lock, load, change one job, save): median %.2f ms, slowest %.2f ms\n", median(whole),
                *std::max_element(whole.begin(), whole.end()));
    std::printf("  load median %.2f ms, save median %.2f ms\n", median(loads), median(saves));

    // The text alone, without the disk: what the reader and the writer cost.
    std::vector<double> reads, writes;
    const std::string text = qn::fb::journal_text(start);
    // At most 20 rounds: 100 changes give 20, and 5 changes give 5.
    for (int k = 0; k < std::min(changes, 20); ++k) {
        auto began = Clock::now();
        auto parsed = qn::fb::journal_from_text(text);
        reads.push_back(ms_since(began));
        if (!parsed) return 1;
        began = Clock::now();
        // Writing the parsed journal back must give a text of the same length. Only the sizes are
        // compared, so the timed part is almost wholly the writing.
        if (qn::fb::journal_text(*parsed).size() != text.size()) return 1;
        writes.push_back(ms_since(began));
    }
    std::printf("  text only: read median %.2f ms, write median %.2f ms\n", median(reads), median(writes));
    return 0;
}
