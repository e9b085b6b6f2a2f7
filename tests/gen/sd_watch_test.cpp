// The engine watcher with real children: a shell for the plain outcomes,
// the stand-in engine for its progress, a fatal marker, silence, the stop
// flag, an engine that ignores SIGTERM, and the shut-down's list.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>

#include "ai/engine_pids.h"
#include "gen/gen_fixture.h"
#include "gen/sd_watch.h"

namespace qn::gen {
namespace {

using namespace testing;

class SdWatch : public StandInTest {
protected:
    // A command line the stand-in takes, in a folder that holds its file.
    SdRunRequest standin_run(std::shared_ptr<std::atomic<bool>> stop = nullptr) {
        const fs::path folder = root->dir.path() / "engine";
        fs::create_directories(folder);
        std::ofstream(folder / "m.gguf") << "weights";
        SdRunRequest r;
        r.program = standin();
        r.working_folder = folder;
        // Both file names are relative, so the picture lands in the engine folder, where the tests
        // look for it.
        r.words = {"--diffusion-model", "m.gguf", "-p", "a lighthouse", "-W", "64", "-H", "64", "-o", "out.png"};
        r.stop = std::move(stop);
        r.app = sent.sink();
        return r;
    }

    // Stop flag and event sink stay unset, so these runs also show that the watcher works without
    // either.
    static SdRunRequest shell_run(const std::string& script) {
        SdRunRequest r;
        r.program = "/bin/sh";
        r.working_folder = fs::temp_directory_path();
        r.words = {"-c", script};
        return r;
    }

    // Takes the latest start, since one test may run the engine twice. The 0 before any start lets
    // a test poll until the engine has recorded itself.
    int started_pid() const {
        auto starts = events("start");
        return starts.empty() ? 0 : starts.back()["pid"].get<int>();
    }
};

// A missing program and a missing working folder must both come back as an error with the same
// text. The second pair uses a shell that exists, so the folder alone is at fault.
TEST_F(SdWatch, AStartThatFailsNamesTheSystemsReasonAndListsNothing) {
    for (auto [program, folder] : {std::pair{fs::path("/nonexistent/sd-cli"), fs::temp_directory_path()},
                                   std::pair{fs::path("/bin/sh"), fs::path("/nonexistent-folder")}}) {
        SdRunRequest r;
        r.program = program;
        r.working_folder = folder;
        auto outcome = sd_spawn_and_watch(r);
        ASSERT_FALSE(outcome) << program;
        EXPECT_EQ(outcome.error().message, "не запустить движок: No such file or directory (os error 2)");
        EXPECT_TRUE(ai::engine_pids().empty());
    }
}

// A non-zero exit and a death by signal still count as an outcome with a tail. Judging that text
// is left to the caller.
TEST_F(SdWatch, TheTailIsTheLastTwelveLinesWhateverTheExitCode) {
    struct Case {
        const char* script;
        std::string tail;
    };
    std::string last_twelve;
    // Of 30 lines the last twelve are 19 to 30. They are joined by newlines, with none at the end.
    for (int i = 19; i <= 30; ++i) last_twelve += (i > 19 ? "\n" : "") + fmt::format("line {}", i);
    // The second script writes to the error stream, which must be read as well. In the last one a
    // carriage return ends a line like a newline does, blank lines and trailing spaces go, and the
    // unfinished "c" is kept although the shell kills itself.
    const Case cases[] = {
        {"i=1; while [ $i -le 30 ]; do echo \"line $i\"; i=$((i+1)); done", last_twelve},
        {"i=1; while [ $i -le 30 ]; do echo \"line $i\" >&2; i=$((i+1)); done; exit 3", last_twelve},
        {"exit 0", ""},
        {"printf 'a\\r\\n\\nb  \\rc'; kill -9 $$", "a\nb\nc"},
    };
    for (const auto& c : cases) {
        auto outcome = sd_spawn_and_watch(shell_run(c.script));
        ASSERT_TRUE(outcome) << c.script << ": " << outcome.error().message;
        EXPECT_EQ(*outcome, c.tail) << c.script;
    }
    EXPECT_TRUE(ai::engine_pids().empty());
}

TEST_F(SdWatch, TheEnginesLinesReachThePageAsProgress) {
    auto outcome = sd_spawn_and_watch(standin_run());
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(fs::exists(root->dir.path() / "engine" / "out.png"));
    const auto progress = sent.payloads(agg::kGenProgressEvent);
    std::vector<std::string> counters;
    std::vector<double> ratios;
    for (const auto& p : progress) {
        // Notes carry a ratio of -1 and no counters, so they would spoil both lists.
        if (p["phase"] != "note") ratios.push_back(p["ratio"].get<double>());
        if (p["phase"] != "note") counters.push_back(fmt::format("{} {}/{}", p["phase"].get<std::string>(),
                                                                 p["step"].get<int>(), p["steps"].get<int>()));
    }
    const std::vector<std::string> expected{"load 256/1024", "load 512/1024", "load 768/1024", "load 1024/1024",
                                            "sample 1/8", "sample 2/8", "sample 3/8", "sample 4/8",
                                            "sample 5/8", "sample 6/8", "sample 7/8", "sample 8/8"};
    EXPECT_EQ(counters, expected);
    // Stops the test on an empty list, as front() and back() below need an element. The first
    // ratio is 256/1024 = 0.25 and the last 8/8 = 1.
    ASSERT_FALSE(ratios.empty());
    EXPECT_EQ(ratios.back(), 1.0);
    EXPECT_EQ(ratios.front(), 0.25);
}

// The time bounds stay at their defaults here, so the test takes as long as the real grace.
TEST_F(SdWatch, AFatalMarkerWithoutAnExitIsStoppedAfterTheGrace) {
    script({{"oom_hang", true}});
    auto outcome = sd_spawn_and_watch(standin_run());
    const auto ended = Clock::now();
    ASSERT_TRUE(outcome) << outcome.error().message;
    // From the moment the engine printed the marker (its own monotonic
    // stamp): the grace, a poll and the stop; a loaded machine adds a little.
    const auto marked = events("marker");
    ASSERT_EQ(marked.size(), 1U);
    // Subtracting the child's stamp works because both processes read a monotonic clock with the
    // same origin. Measuring from the marker keeps the engine's start-up time out of the result.
    const auto took = ended - Clock::time_point(std::chrono::nanoseconds(marked[0]["monotonic_ns"].get<std::int64_t>()));
    // Stopped by the grace, not by the five-minute silence bound; the upper
    // bound leaves a loaded machine room.
    EXPECT_GE(took, 6s);
    EXPECT_LT(took, 30s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_NE(outcome->find("ErrorOutOfDeviceMemory"), std::string::npos) << *outcome;
    // The marker has to survive in the tail after the stop, because the caller recognises a memory
    // failure from that text alone.
    EXPECT_TRUE(classify_engine_error(*outcome));
    EXPECT_EQ(events("term").size(), 1U);
    EXPECT_FALSE(process_runs(started_pid()));
    EXPECT_TRUE(ai::engine_pids().empty());
}

TEST_F(SdWatch, SilenceIsStoppedWithTheStallLineButSteadyProgressIsNot) {
    script({{"silent", true}});
    SdRunRequest silent = standin_run();
    silent.times.silence = 1s;
    const auto started = Clock::now();
    auto stalled = sd_spawn_and_watch(silent);
    ASSERT_TRUE(stalled) << stalled.error().message;
    EXPECT_GE(Clock::now() - started, 1s);
    // The stall line is put after what the engine had already said, so the newline before it is
    // part of the check.
    EXPECT_TRUE(stalled->ends_with("\n" + stall_line(1s))) << *stalled;
    EXPECT_EQ(stall_line(300s), "[QN] движок молчал 5 мин — снят как зависший");
    EXPECT_FALSE(process_runs(started_pid()));

    // A step every 150 ms for over a second keeps a 400 ms bound from firing.
    script({{"step_ms", 150}});
    SdRunRequest steady = standin_run();
    // Eight steps of 150 ms take 1.2 seconds, three times the bound. The run passes only if each
    // line of output restarts the silence count.
    steady.times.silence = 400ms;
    auto slow = sd_spawn_and_watch(steady);
    ASSERT_TRUE(slow) << slow.error().message;
    EXPECT_EQ(slow->find(kStallMark), std::string::npos) << *slow;
    EXPECT_TRUE(fs::exists(root->dir.path() / "engine" / "out.png"));
}

TEST_F(SdWatch, TheStopFlagEndsTheRunWithinAPollAndLeavesNoEngine) {
    // A step far longer than the bound below: the run ends by the flag, not by the engine.
    script({{"step_ms", 60000}});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    // The watcher blocks until the engine ends, so it runs on a second thread while this one waits
    // for the start and raises the shared flag.
    auto run = std::async(std::launch::async, [&] { return sd_spawn_and_watch(standin_run(stop)); });
    ASSERT_TRUE(eventually([&] { return started_pid() != 0; }));
    // The pid above comes from the engine's own record, this list from the watcher's side. Waiting
    // for both makes sure the flag meets an engine that is running and listed.
    ASSERT_TRUE(eventually([] { return ai::engine_pids().size() == 1; }));
    const int pid = started_pid();
    const auto raised = Clock::now();
    stop->store(true);
    auto outcome = run.get();
    const auto took = Clock::now() - raised;
    // A stop by the flag is an error, unlike the stalled or fatal runs above, which return their
    // tail.
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, "Запрос отменён");
    EXPECT_LT(took, 20s) << std::chrono::duration_cast<std::chrono::milliseconds>(took).count();
    EXPECT_FALSE(process_runs(pid));
    EXPECT_EQ(events("term").size(), 1U);
    EXPECT_TRUE(ai::engine_pids().empty());
}

TEST_F(SdWatch, AnEngineThatIgnoresTheRequestToEndIsKilledWithItsGroup) {
    // The engine ignores the request to end and has a child of its own, so both must be removed by
    // force. Ending the engine alone would leave the grandchild running.
    script({{"step_ms", 60000}, {"ignore_term", true}, {"grandchild", true}});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto run = std::async(std::launch::async, [&] { return sd_spawn_and_watch(standin_run(stop)); });
    // Waiting for this record makes sure the grandchild exists before the flag goes up; otherwise
    // there might be no group to clear.
    ASSERT_TRUE(eventually([&] { return !events("grandchild").empty(); }));
    const int pid = started_pid();
    const int grandchild = events("grandchild").front()["pid"].get<int>();
    const auto raised = Clock::now();
    stop->store(true);
    auto outcome = run.get();
    const auto took = Clock::now() - raised;
    ASSERT_FALSE(outcome);
    // Killed after the grace, long before the engine's step would end.
    EXPECT_GE(took, 1500ms);
    EXPECT_LT(took, 20s);
    // The request reaches the engine and its group, so it may count twice.
    EXPECT_FALSE(events("term").empty()) << "asked to end before it was killed";
    EXPECT_FALSE(process_runs(pid));
    // Polled, unlike the engine: the grandchild is not the watcher's own child, so its entry may
    // vanish a little after the kill.
    EXPECT_TRUE(eventually([&] { return !process_runs(grandchild); }));
}

TEST_F(SdWatch, TheShutDownEndsARunningEngineAndTheRunHandsBackItsTail) {
    // Eight steps of 5 seconds keep the engine busy for about 40 seconds, so it is still drawing
    // when the shut-down reaches it.
    script({{"step_ms", 5000}});
    auto run = std::async(std::launch::async, [&] { return sd_spawn_and_watch(standin_run()); });
    ASSERT_TRUE(eventually([] { return ai::engine_pids().size() == 1; }));
    // Once the weights are loaded the engine has said something to hand back.
    ASSERT_TRUE(eventually([&] {
        const auto progress = sent.payloads(agg::kGenProgressEvent);
        // Load at ratio 1.0 is the 1024/1024 line, the last one before sampling begins.
        return std::ranges::any_of(progress, [](const auto& p) { return p["phase"] == "load" && p["ratio"] == 1.0; });
    }));
    // The stop flag is not involved here. The watcher just sees its engine end and hands back the
    // tail as a normal outcome, where a raised flag would have given an error.
    ai::end_image_engines();
    auto outcome = run.get();
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_NE(outcome->find("loading diffusion model"), std::string::npos) << *outcome;
    EXPECT_FALSE(process_runs(started_pid()));
    EXPECT_TRUE(ai::engine_pids().empty());
}

// Failed allocations, failed graph preparation and a lost device count alike, whatever the letter
// case. Ordinary failures and an empty tail do not, so their answer carries no memory text.
TEST(EngineError, MemoryAndDeviceMarkersInAnyCase) {
    const std::pair<const char*, bool> cases[] = {
        {"CUDA error: OUT OF MEMORY", true},
        {"vk::Device::allocateMemory: ErrorOutOfDeviceMemory", true},
        {"ggml: Memory allocation of size 1 failed", true},
        {"failed to allocate buffer", true},
        {"prepare graph weights failed", true},
        {"ggml_gallocr_reserve_n: failed", true},
        {"Vulkan: device lost", true},
        {"generate failed", false},
        {"saved to out.png", false},
        {"", false},
    };
    for (const auto& [text, memory] : cases) EXPECT_EQ(classify_engine_error(text), memory) << text;
}

}  // namespace
}  // namespace qn::gen
