/*
 * Runs ffmpeg jobs through run_ffmpeg_job, with the real tool or with small shell scripts in its
 * place, and checks the result, the events sent and the files left behind. A call blocks until the
 * child has ended, so the cancel test runs its jobs on other threads. Running jobs are registered
 * by id in the fixture's FfmpegState, which is where a cancel finds them. Labels, spans and the
 * latest ratio are set and read by job id through free functions outside the fixture, so a test
 * clears the label or span it has set. The last test feeds lines straight to the reader and the
 * summary, without a process.
 */
#include "media/encoder/job_runner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/runtime.h"
#include "media/encoder/job_progress.h"
#include "media/encoder/output_lines.h"
#include "media_fixture.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Splits at line feeds. A last line without a feed still counts, while a feed at the very end adds
// no empty line: "a\nb" and "a\nb\n" both give two lines, and a lone "\n" gives one empty line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// A slow, cheap test pattern: `seconds` of media made at five times real time.
std::vector<std::string> pattern_args(double seconds, const fs::path& out, double speed = 5) {
    // The realtime filter holds back an encode that would otherwise end before progress could be
    // seen. Ten seconds at speed 5 take about 2 s, enough for several reports at one per 0.3 s;
    // 600 seconds at speed 1 last ten minutes.
    return {"-hide_banner", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=" + std::to_string(seconds),
            "-vf", "realtime=speed=" + std::to_string(speed), "-c:v", "libx264", "-preset", "ultrafast", "-y",
            out.string()};
}

class Runner : public ::testing::Test {
protected:
    // Blocks until the job is over. `duration` is the length in seconds that progress is measured
    // against, with 0 for an unknown one, and `output` names the file to be removed when the run
    // fails or is cancelled.
    base::Result<void> run(const fs::path& ffmpeg, std::vector<std::string> args, const std::string& job = "job-1",
                           double duration = 0, std::optional<fs::path> output = std::nullopt) {
        return run_ffmpeg_job(env, state, FfmpegJob{ffmpeg, std::move(args), job, duration, std::move(output)});
    }
    // Holds the reports of whichever jobs have run in this test, in the order sent. A test with
    // several jobs must pick out its own by the "job" member.
    std::vector<base::json::Value> progress() const { return f.events.payloads("ffmpeg:progress"); }

    MediaFolders f;
    // The callbacks in the environment point back into `f` and its event log, so `f` has to be
    // declared before this member and live longer.
    MediaEnv env = f.env();
    FfmpegState state;
};

TEST_F(Runner, ProgressRisesAndOneFinalReportFollows) {
    const fs::path out = f.dir / "out.mp4";
    // The label appears as "enc" in the reports of the running job. The final report goes without
    // it.
    set_progress_label("job-rise", "libx264");
    auto ran = run("ffmpeg", pattern_args(10, out), "job-rise", 10, out);
    set_progress_label("job-rise", std::nullopt);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_TRUE(fs::exists(out));
    const auto events = progress();
    ASSERT_GE(events.size(), 4u);
    double last = -1;
    // Stops before the last event, which is the final report with done set. Writing i + 1 < size
    // instead of i < size - 1 keeps an empty list from wrapping around.
    for (std::size_t i = 0; i + 1 < events.size(); ++i) {
        EXPECT_EQ(events[i]["job"], "job-rise");
        EXPECT_EQ(events[i]["enc"], "libx264");
        EXPECT_EQ(events[i]["done"], false);
        EXPECT_TRUE(events[i]["error"].is_null());
        const double ratio = events[i]["ratio"].get<double>();
        EXPECT_GE(ratio, last);
        EXPECT_LE(ratio, 1.0);
        last = ratio;
    }
    EXPECT_GT(last, 0.9);
    // Compared as raw text, because this also fixes the order of the keys and the form 1.0.
    EXPECT_EQ(f.events.texts("ffmpeg:progress").back(), R"({"job":"job-rise","ratio":1.0,"done":true,"error":null})");
    // The stored ratio is that of the last running report; the final report's 1.0 does not replace
    // it.
    EXPECT_EQ(latest_progress_ratio("job-rise"), last);
    EXPECT_FALSE(state.has_jobs());
}

// A line gives the share time / duration, held between 0 and 1 and then laid into the job's span
// as start + share * (end - start). A job without a span uses 0 to 1. This lets one job with
// several passes show a single rising bar.
TEST_F(Runner, ProgressLinesMapThroughTheJobsSpan) {
    struct Case {
        std::optional<ProgressSpan> span;
        double duration;
        std::string line;
        std::optional<double> ratio;  // none: no report
    };
    // 5000000 microseconds of 10 s are a share of 0.5: in the span 0.5 to 1 that gives 0.5 + 0.5 *
    // 0.5 = 0.75, in 0 to 0.5 it gives 0.25. 99 s stop at the span's end and -3 s at its start.
    // Without a positive duration the ratio is -1. A time that is no number, or another key such
    // as out_time_ms, sends nothing.
    const Case cases[] = {
        {ProgressSpan{0.5, 1}, 10, "out_time_us=5000000", 0.75},
        {ProgressSpan{0, 0.5}, 10, "out_time_us=5000000", 0.25},
        {std::nullopt, 10, "out_time_us= 5000000 ", 0.5},
        {ProgressSpan{0.5, 1}, 10, "out_time_us=99000000", 1.0},
        {ProgressSpan{0.5, 1}, 10, "out_time_us=-3000000", 0.5},
        {std::nullopt, 0, "out_time_us=5000000", -1.0},
        {std::nullopt, -2, "out_time_us=5000000", -1.0},
        {std::nullopt, 10, "out_time_us=N/A", std::nullopt},
        {std::nullopt, 10, "out_time_ms=5000000", std::nullopt},
        {std::nullopt, 10, "progress=end", std::nullopt},
    };
    for (const auto& c : cases) {
        EventLog events;
        // A copy of the environment with a log of its own, so that the number of events can be
        // counted for one line alone.
        MediaEnv local = env;
        local.emit = events.sink();
        set_progress_span("span-job", c.span);
        report_progress_line(local, "span-job", c.duration, c.line);
        const auto sent = events.payloads("ffmpeg:progress");
        // Has to leave before the check of the stored ratio, which still holds the value of an
        // earlier case when nothing was reported.
        if (!c.ratio) {
            EXPECT_TRUE(sent.empty()) << c.line;
            continue;
        }
        ASSERT_EQ(sent.size(), 1u) << c.line;
        EXPECT_DOUBLE_EQ(sent[0]["ratio"].get<double>(), *c.ratio) << c.line;
        EXPECT_FALSE(sent[0].contains("enc")) << "no label: the key is left out";
        EXPECT_EQ(latest_progress_ratio("span-job"), *c.ratio);
    }
    set_progress_span("span-job", std::nullopt);
    // A job that has sent nothing has no ratio at all, which callers can tell apart from 0.
    EXPECT_EQ(latest_progress_ratio("never-reported"), std::nullopt);
}

// Five real-time encodes run at once and one of them is cancelled. The call must come back soon,
// drop the partial file and leave the other four registered.
TEST_F(Runner, CancelEndsTheRunAtOnceWhileOtherEncodesRun) {
    const fs::path out = f.dir / "cancelled.mp4";
    std::atomic<int> others_done{0};
    for (int i = 0; i < 4; ++i) {
        // The loop index is copied, since the task may start after the loop has moved on. The rest
        // is held by reference and must stay alive until the task is done.
        base::Runtime::global().spawn_blocking([&, i] {
            const fs::path other = f.dir / ("other-" + std::to_string(i) + ".mp4");
            (void)run("ffmpeg", pattern_args(600, other, 1), "other-" + std::to_string(i), 600, other);
            // Counted after run() has returned. The test waits for four before it leaves, because
            // these tasks use its locals and the fixture.
            ++others_done;
        });
    }
    // run() blocks, so the job to be cancelled needs its own thread while this one waits and sends
    // the cancel.
    std::thread target([&] {
        auto ran = run("ffmpeg", pattern_args(600, out, 1), "target", 600, out);
        EXPECT_EQ(ran.error().message, "cancelled");
    });
    // Wait until the run has written part of its output.
    const auto deadline = Clock::now() + 60s;
    while (Clock::now() < deadline && latest_progress_ratio("target").value_or(0) <= 0) std::this_thread::sleep_for(20ms);
    // The wait above also ends at its deadline; this check then makes an encode that never got
    // going a failure instead of a hang.
    EXPECT_GT(latest_progress_ratio("target").value_or(0), 0);
    const auto cancelled = Clock::now();
    // Sent only once progress has been seen, so the cancel meets a child that is already encoding
    // and not one about to start.
    ffmpeg_cancel(state, {"target"});
    target.join();
    const auto took = Clock::now() - cancelled;
    // The encode plays in real time for ten minutes: a tenth of that only a run
    // that waits for its end would pass.
    EXPECT_LT(took, 60s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
    EXPECT_FALSE(fs::exists(out));
    std::vector<base::json::Value> mine;
    for (const auto& e : progress()) {
        if (e["job"] == "target") mine.push_back(e);
    }
    EXPECT_FALSE(mine.empty());
    if (!mine.empty()) {
        // Parsing and writing again sorts the keys, so the order differs from the raw text that
        // was sent. A cancelled job ends with ratio 0.0, however far it had come.
        EXPECT_EQ(base::json::write(mine.back()), R"({"done":true,"error":"cancelled","job":"target","ratio":0.0})");
    }
    for (std::size_t i = 0; i + 1 < mine.size(); ++i) EXPECT_EQ(mine[i]["done"], false);

    // The number of jobs told to stop. Four shows that the cancelled one has already left the
    // register and that the others were not touched by its cancel.
    EXPECT_EQ(state.cancel_all_jobs(), 4u);
    while (others_done.load() < 4) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(state.has_jobs());
    ffmpeg_cancel(state, {"unknown"});  // answers nothing, changes nothing
}

// A failed run returns a lead, the meaningful lines of the output, then a blank line and the path
// of the full log. The same message goes out in the final report.
TEST_F(Runner, AFailingFilterGivesTheMeaningfulLinesAndTheFullLog) {
    const fs::path out = f.dir / "bad.mp4";
    std::vector<std::string> args = {"-hide_banner", "-f", "lavfi", "-i", "testsrc=duration=1", "-vf",
                                     "nosuchfilter=1", "-y", out.string()};
    auto ran = run("ffmpeg", args, "job-bad", 1, out);
    ASSERT_FALSE(ran);
    const std::string& message = ran.error().message;
    EXPECT_TRUE(message.starts_with(std::string(render_failed_lead))) << message;
    EXPECT_NE(message.find("nosuchfilter"), std::string::npos) << message;
    const fs::path log = f.root / "files/_export/last-render-error.log";
    EXPECT_TRUE(message.ends_with("\n\nПолный протокол: " + log.string())) << message;
    EXPECT_FALSE(fs::exists(out));
    const std::string text = read_text(log);
    // The log opens with the command line and a blank line, followed by the tool's output. The
    // arguments are those the caller gave, without the progress options that the runner adds.
    EXPECT_TRUE(text.starts_with("ffmpeg -hide_banner -f lavfi -i testsrc=duration=1 -vf nosuchfilter=1 -y " +
                                 out.string() + "\n\n"))
        << text;
    EXPECT_TRUE(text.ends_with("\n"));
    // Both sides are written as JSON, so the comparison covers the whole message with its line
    // breaks and non-ASCII letters.
    EXPECT_EQ(base::json::write(progress().back()["error"]), base::json::write(base::json::Value(message)));

    // Without a storage root there is no log to name.
    env.storage_root = {};
    // The environment belongs to the fixture, so the emptied storage root holds for this second
    // run while the first one had its log.
    auto plain = run("ffmpeg", args, "job-bad", 1, out);
    EXPECT_EQ(plain.error().message.find("Полный протокол"), std::string::npos);
}

// A graph of more than 8000 bytes is put into a temporary file and passed by name, which keeps the
// command line short. Only the first graph of a command is moved.
TEST_F(Runner, LongGraphsGoThroughAScriptFile) {
    const fs::path seen = f.dir / "args.txt";
    const fs::path copy = f.dir / "script.txt";
    // Writes its arguments one to a line. When the third is not plain -filter_complex, the fourth
    // is the name of the graph file, and its text is copied away while the file still exists,
    // since the runner deletes it after the run.
    const fs::path ffmpeg = stand_in(f.bin / "ffmpeg", "printf '%s\\n' \"$@\" > '" + seen.string() +
                                                           "'\n[ \"$3\" = \"-filter_complex\" ] || cat \"$4\" > '" +
                                                           copy.string() + "'\nexit 0");
    struct Case {
        std::size_t bytes;
        std::optional<std::string> cached_option;
        std::string option;  // what stands before the graph or its file
    };
    // 8000 bytes are the last size passed inline and 8001 the first that goes to a file. The
    // option before the file name comes from the stored tools, with -filter_complex_script when
    // none are stored.
    const Case cases[] = {
        {8000, std::nullopt, "-filter_complex"},
        {8001, std::nullopt, "-filter_complex_script"},
        {8001, "-/filter_complex", "-/filter_complex"},
    };
    for (const auto& c : cases) {
        // Stored tools stay in `state` for the later rounds, so the case that needs them has to
        // come after those without.
        if (c.cached_option) state.store_tools(FfmpegTools{"x", "y", "", "path", *c.cached_option});
        // A copy left by an earlier round would let the check of the file's text pass without a
        // new file.
        fs::remove(copy);
        const std::string graph(c.bytes, 'g');
        ASSERT_TRUE(run(ffmpeg, {"-i", "in", "-filter_complex", graph, "-filter_complex", graph}));
        const auto args = lines_of(read_text(seen));
        // Six arguments from the caller plus the five progress options, which are added at the
        // end.
        ASSERT_EQ(args.size(), 11u);
        EXPECT_EQ(args[2], c.option) << c.bytes;
        EXPECT_EQ(args[4], "-filter_complex") << "only the first graph moves";
        EXPECT_EQ(args[5], graph);
        EXPECT_EQ(std::vector<std::string>(args.end() - 5, args.end()),
                  (std::vector<std::string>{"-progress", "pipe:1", "-nostats", "-stats_period", "0.3"}));
        if (c.bytes == 8000) {
            EXPECT_EQ(args[3], graph);
            continue;
        }
        const fs::path script = args[3];
        EXPECT_EQ(script.parent_path(), f.temp);
        EXPECT_TRUE(script.filename().string().starts_with("qn-graph-"));
        // Only the length is compared, because the six characters in the middle differ from run to
        // run.
        EXPECT_EQ(script.filename().string().size(), std::string("qn-graph-123456.txt").size());
        EXPECT_EQ(read_text(copy), graph) << "the file held the graph while the tool ran";
        EXPECT_FALSE(fs::exists(script)) << "and is gone afterwards";
    }
    // A graph flag with nothing after it passes through.
    ASSERT_TRUE(run(ffmpeg, {"-i", "in", "-filter_complex"}));
    EXPECT_EQ(lines_of(read_text(seen))[2], "-filter_complex");
}

// The summary shows at most ten meaningful lines and the number of those left out. If there are
// none it falls back to the last six lines as they are, and for an empty log to a fixed text or
// the name of the signal. The log keeps noise as well, but no more than 4000 lines.
TEST_F(Runner, SummariesKeepTheFirstLinesOfTheLog) {
    struct Case {
        const char* name;
        std::string body;
        std::string summary;
        std::size_t logged;  // lines in the log file
    };
    std::string ten;
    // Joins without a trailing feed, because the count of further lines follows directly after
    // "\n".
    for (int i = 1; i <= 10; ++i) ten += (i > 1 ? "\n" : "") + ("error " + std::to_string(i));
    // 13 errors leave 13 - 10 = 3 unshown, while the log has 26 lines since the frame lines are
    // kept too. Of 5000 errors the first 4000 are kept, so the summary counts 4000 - 10 = 3990
    // further ones and not 4990. With noise only, 7 + 1 = 8 lines are logged and the last six
    // shown. The byte \377 is not valid UTF-8 and ends the reading, so "after" is lost and one
    // line remains.
    const Case cases[] = {
        {"13 meaningful lines",
         "i=1; while [ $i -le 13 ]; do echo \"error $i\" >&2; echo 'frame=  1 fps=0' >&2; i=$((i+1)); done; exit 1",
         ten + "\n… ещё 3 строк", 26},
        {"5000 lines", "i=1; while [ $i -le 5000 ]; do echo \"error $i\" >&2; i=$((i+1)); done; exit 1",
         ten + "\n… ещё 3990 строк", 4000},
        {"noise only: the last 6 lines",
         "for i in 1 2 3 4 5 6 7; do echo \"[libx264 @ 0x1] Could not open encoder before EOF $i\" >&2; done; echo "
         "'Conversion failed!' >&2; exit 1",
         "[libx264 @ 0x1] Could not open encoder before EOF 3\n[libx264 @ 0x1] Could not open encoder before EOF "
         "4\n[libx264 @ 0x1] Could not open encoder before EOF 5\n[libx264 @ 0x1] Could not open encoder before EOF "
         "6\n[libx264 @ 0x1] Could not open encoder before EOF 7\nConversion failed!",
         8},
        {"an empty log", "exit 1", std::string(render_failed_plain), 0},
        {"a carriage return ends a line only before a line feed", "printf '  one\\r\\nlast\\r' >&2; exit 1",
         "  one\nlast\r", 2},
        {"a line that is not UTF-8 ends the reading", "printf 'first\\n\\377\\nafter\\n' >&2; exit 1", "first", 1},
        {"a signal is named when the log is empty", "kill -9 $$", "ffmpeg остановлен сигналом 9 (SIGKILL)", 0},
    };
    for (const auto& c : cases) {
        const fs::path out = f.dir / "out.bin";
        // Stands for a half-written result, so that its removal after the failure can be seen.
        write_text(out, "partial");
        auto ran = run(stand_in(f.bin / "ffmpeg", c.body), {}, "job-log", 0, out);
        ASSERT_FALSE(ran) << c.name;
        const std::string expected = std::string(render_failed_lead) + c.summary + "\n\nПолный протокол: " +
                                     (f.root / "files/_export/last-render-error.log").string();
        EXPECT_EQ(ran.error().message, expected) << c.name;
        EXPECT_FALSE(fs::exists(out)) << c.name;
        const std::string log = read_text(f.root / "files/_export/last-render-error.log");
        // No arguments here; the progress options are not part of the log.
        const std::string head = "ffmpeg \n\n";
        EXPECT_EQ(log.substr(0, head.size()), head) << c.name;
        const std::string rest = log.substr(head.size());
        // An empty log leaves a lone line feed after the head, which lines_of would count as one
        // line.
        EXPECT_EQ(rest == "\n" ? 0 : lines_of(rest).size(), c.logged) << c.name;
    }
}

TEST_F(Runner, ChildrenStartWithAnEmptyInputAndMissingProgramsAreTold) {
    // cat ends at the end of its input: on an input left open the run would not end.
    ASSERT_TRUE(run(stand_in(f.bin / "ffmpeg", "cat; exit 0"), {}));

    // A program that cannot be started gives the system's error as it is, without the lead, the
    // log path or a final report. The job must still leave the register.
    auto missing = run(f.dir / "no/ffmpeg", {"-version"}, "job-missing");
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
    EXPECT_TRUE(f.events.texts("ffmpeg:progress").size() == 1) << "only the first run reported";
    EXPECT_FALSE(state.has_jobs());
}

TEST_F(Runner, ACancelBetweenTwoRunsOfOneJobEndsTheSecond) {
    const fs::path ffmpeg = stand_in(f.bin / "ffmpeg", "exit 0");
    {
        // Keeps the id registered across both runs, so a cancel that arrives between them has
        // something to mark. Without the hold the id would be unknown at that moment and the
        // cancel would be lost.
        FfmpegJobHold hold(state, "two-pass");
        ASSERT_TRUE(run(ffmpeg, {}, "two-pass"));
        EXPECT_TRUE(state.has_jobs()) << "the caller still holds the id";
        ffmpeg_cancel(state, {"two-pass"});
        // The mark is already set when the second run begins, so it ends as cancelled although the
        // script itself would succeed.
        EXPECT_EQ(run(ffmpeg, {}, "two-pass").error().message, "cancelled");
    }
    EXPECT_FALSE(state.has_jobs());
    ASSERT_TRUE(run(ffmpeg, {}, "two-pass")) << "a new registration starts unset";
    const auto texts = f.events.texts("ffmpeg:progress");
    // One final report for each of the three runs: the first, the cancelled one and the one after
    // the hold is gone.
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[1], R"({"job":"two-pass","ratio":0.0,"done":true,"error":"cancelled"})");
}

// Blank lines, progress, prompts, repeat notes and the general closing messages of ffmpeg are
// passed over; what remains names the cause. Surrounding blanks are ignored for the judgement, so
// "  Conversion failed!  " is still noise.
TEST(OutputLines, MeaningfulLines) {
    const std::vector<std::string> log = {
        "  ",
        "frame=  10 fps=0.0",
        "[h264 @ 0x55] Could not open encoder before EOF",
        "Error while opening encoder",
        "Task finished with error code: -22",
        "  [vost#0:0] Terminating thread with return code -22",
        "Press [q] to stop",
        "    Last message repeated 3 times",
        "  Conversion failed!  ",
        " Invalid argument ",
    };
    // Serves as a cursor: a call starts there and moves it past the line it returns. The first
    // call skips three lines and returns the fourth, the second skips five more and returns the
    // last.
    std::size_t position = 0;
    EXPECT_EQ(next_meaningful_line(log, position), "Error while opening encoder");
    EXPECT_EQ(next_meaningful_line(log, position), " Invalid argument ") << "returned as it stands";
    EXPECT_EQ(next_meaningful_line(log, position), std::nullopt);
    EXPECT_EQ(ffmpeg_error_summary(log), "Error while opening encoder\n Invalid argument ");
    EXPECT_EQ(ffmpeg_error_summary(std::vector<std::string>{}), "");

    // One line that is not UTF-8 ends the reader for good. The valid line after it is refused too,
    // which is why a log can stop early.
    OutputLines reader;
    EXPECT_EQ(reader.read_output_line("ok"), "ok");
    EXPECT_EQ(reader.read_output_line("\xff"), std::nullopt);
    EXPECT_EQ(reader.read_output_line("later"), std::nullopt);
    EXPECT_TRUE(reader.ended());
}

}  // namespace
}  // namespace qn::media
