/*
 * Exercises the search for a working ffmpeg and ffprobe pair: which places are tried and in what
 * order, why a candidate is passed over, and what the caller is told when none is left. The tests
 * put small shell scripts where the programs would be, run ensure_ffmpeg against them and read
 * back the record, the error text or the journal. A found record stays in FfmpegState and answers
 * later calls, so a test that needs a new search takes a fresh state, sets the path or forgets the
 * tools. Most tests point the search path at an empty folder, because otherwise the installed
 * ffmpeg could answer as the last candidate.
 */
#include "media/encoder/resolution.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

#include "media/encoder/tool_places.h"
#include "media/encoder/tool_process.h"
#include "media_fixture.h"
#include "net/netlog.h"

namespace qn::media {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Drops the first two space-separated fields of each log line, so "a b ffmpeg: x" becomes "ffmpeg:
// x" and can be compared exactly. A line with fewer than two spaces comes back whole: the failed
// find gives npos, and npos + 1 wraps to 0.
std::vector<std::string> journal() {
    std::vector<std::string> out;
    for (const auto& line : net::netlog_tail(net::kNetlogCapacity)) {
        auto first = line.find(' ');
        out.push_back(line.substr(line.find(' ', first + 1) + 1));
    }
    return out;
}

class Resolution : public ::testing::Test {
protected:
    // The log outlives a single test, and journal() is compared as a whole list, so entries left
    // by an earlier test would break the comparison.
    void SetUp() override { net::netlog_clear(); }

    // A working pair of stand-ins in `folder`.
    void tool_in(const fs::path& folder, const std::string& version = "ffmpeg version stand-in") {
        stand_in(folder / "ffmpeg", version_body(version));
        stand_in(folder / "ffprobe", version_body("ffprobe version stand-in"));
    }

    MediaFolders f;
    // Built from f.dir, so it must stay declared after f: members are initialised in declaration
    // order.
    fs::path empty_path = f.dir / "nothing-on-path";
    FfmpegState state;
};

TEST_F(Resolution, CandidatesComeInTheirOrder) {
    const MediaEnv env = f.env();
    const FfmpegCandidate download{f.data / "ffmpeg/ffmpeg", f.data / "ffmpeg/ffprobe", "download"};
    const FfmpegCandidate resources{f.resources / "ffmpeg/ffmpeg", f.resources / "ffmpeg/ffprobe", "resources"};
    const FfmpegCandidate app{f.bin / "ffmpeg", f.bin / "ffprobe", "app"};
    const FfmpegCandidate path{"ffmpeg", "ffprobe", "path"};
    EXPECT_EQ(ffmpeg_candidates(env, std::nullopt), (std::vector{download, resources, app, path}));
    // A user path of nothing but blanks counts as no path and adds no "settings" candidate.
    EXPECT_EQ(ffmpeg_candidates(env, std::string(" \t ")), (std::vector{download, resources, app, path}));

    struct Case {
        std::string user;
        FfmpegCandidate first;
    };
    // The ffprobe is the user's path with its last component replaced. For " /opt/ff/ffmpeg " the
    // last component is "ffmpeg " with its trailing blank, so the leading blank survives in "
    // /opt/ff/ffprobe" and the trailing one does not. A bare "my-ffmpeg" has no folder and pairs
    // with a bare "ffprobe".
    const Case cases[] = {
        {"/opt/ff/ffmpeg", {"/opt/ff/ffmpeg", "/opt/ff/ffprobe", "settings"}},
        {" /opt/ff/ffmpeg ", {" /opt/ff/ffmpeg ", " /opt/ff/ffprobe", "settings"}},
        {"/ffmpeg", {"/ffmpeg", "/ffprobe", "settings"}},
        {"my-ffmpeg", {"my-ffmpeg", "ffprobe", "settings"}},
    };
    for (const auto& c : cases) {
        const auto list = ffmpeg_candidates(env, c.user);
        // The user's candidate comes in front of the four usual ones and replaces none of them.
        ASSERT_EQ(list.size(), 5u) << c.user;
        EXPECT_EQ(list.front(), c.first) << c.user;
    }

    // An older copy in the settings folder follows the install folder.
    fs::create_directories(f.config / "ffmpeg");
    // The folder has to exist before the call, since the older copy is listed when its folder is
    // there, even with no program inside. It shares the origin "download" with the newer one.
    const auto with_old = ffmpeg_candidates(env, std::nullopt);
    ASSERT_EQ(with_old.size(), 5u);
    EXPECT_EQ(with_old[1], (FfmpegCandidate{f.config / "ffmpeg/ffmpeg", f.config / "ffmpeg/ffprobe", "download"}));
}

TEST_F(Resolution, TheOlderCopyCountsOnlyAsARealFolderElsewhere) {
    MediaEnv env = f.env();
    EXPECT_FALSE(roaming_ffmpeg_dir(env));  // no folder
    fs::create_directories(f.dir / "elsewhere");
    // Creating a link does not create its parent folders, so the settings folder is made first.
    fs::create_directories(f.config);
    fs::create_directory_symlink(f.dir / "elsewhere", f.config / "ffmpeg");
    EXPECT_FALSE(roaming_ffmpeg_dir(env)) << "a link is not an older copy";
    // Removes the link itself and leaves its target, which frees the name for a real folder.
    fs::remove(f.config / "ffmpeg");
    fs::create_directories(f.config / "ffmpeg");
    EXPECT_EQ(roaming_ffmpeg_dir(env), f.config / "ffmpeg");
    // The settings folder is the data folder under another name.
    fs::create_directories(f.dir / "link-parent");
    // The real ffmpeg folder made above is still there, so the refusal below can come just from
    // both paths leading to the same place. Comparing the path texts would miss that.
    fs::create_directory_symlink(f.config, f.dir / "link-parent/app");
    env.local_data_dir = [&] { return std::optional<fs::path>(f.dir / "link-parent/app"); };
    EXPECT_FALSE(roaming_ffmpeg_dir(env));
}

TEST_F(Resolution, CandidatesThatDoNotRunAreSkipped) {
    SearchPath path(empty_path.string());
    const fs::path user = f.dir / "user";
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::optional<std::string> user_path;
        std::string origin;
        std::string version;
    };
    // The two programs pass or fail as a pair, judged by exit status and not by output: a version
    // printed before exit 1 is worthless, while silence with exit 0 is accepted. The recorded
    // version is the first output line with blanks and the carriage return trimmed, so "  ffmpeg
    // version old  \r\nsecond line" gives "ffmpeg version old".
    const Case cases[] = {
        {"a user path whose ffprobe fails falls to the download",
         [&] {
             stand_in(user / "ffmpeg", version_body("ffmpeg version user"));
             stand_in(user / "ffprobe", "exit 1");
             tool_in(f.data / "ffmpeg", "ffmpeg version downloaded");
         },
         (user / "ffmpeg").string(), "download", "ffmpeg version downloaded"},
        {"a program exiting 1 never passes, whatever it printed",
         [&] {
             stand_in(f.data / "ffmpeg/ffmpeg", "echo 'ffmpeg version broken'; exit 1");
             stand_in(f.data / "ffmpeg/ffprobe", version_body("ffprobe"));
             tool_in(f.resources / "ffmpeg", "ffmpeg version resources");
         },
         std::nullopt, "resources", "ffmpeg version resources"},
        {"silence and exit 0 pass with an empty version",
         [&] {
             stand_in(f.bin / "ffmpeg", "exit 0");
             stand_in(f.bin / "ffprobe", "exit 0");
         },
         std::nullopt, "app", ""},
        {"the older copy is a download",
         [&] { tool_in(f.config / "ffmpeg", "  ffmpeg version old  \r\nsecond line"); }, std::nullopt, "download",
         "ffmpeg version old"},
    };
    for (const auto& c : cases) {
        // Must come before arrange(): a download left by the first case would outrank the
        // resources of the second. It also takes empty_path away, hence the next line.
        fs::remove_all(f.dir.path());
        fs::create_directories(empty_path);
        c.arrange();
        // A state reused between cases would answer from its cached record without looking at the
        // new scripts.
        FfmpegState fresh;
        fresh.set_user_path(c.user_path);
        auto tools = ensure_ffmpeg(f.env(), fresh);
        ASSERT_TRUE(tools) << c.name << ": " << tools.error().message;
        EXPECT_EQ(tools->origin, c.origin) << c.name;
        EXPECT_EQ(tools->version, c.version) << c.name;
        EXPECT_EQ(fresh.tools()->origin, c.origin) << c.name << ": the record is cached";
    }
}

TEST_F(Resolution, GraphScriptOptionFollowsTheBuildsAnswer) {
    SearchPath path(empty_path.string());
    struct Case {
        const char* answer;
        std::string option;
    };
    const Case cases[] = {
        {"Unrecognized option 'filter_complex_script'.", "-/filter_complex"},
        {"Missing argument for option 'filter_complex_script'.", "-filter_complex_script"},
    };
    for (const auto& c : cases) {
        // The script plays both questions of a search: "-version" succeeds, and the call that
        // starts with "-hide_banner" prints the answer to stderr and exits 1. That failure does
        // not disqualify the candidate; its text picks the option. "Missing argument" shows that
        // the build knows filter_complex_script, "Unrecognized option" that it needs the
        // "-/filter_complex" form.
        stand_in(f.bin / "ffmpeg", std::string("case \"$1\" in -version) echo v ;; -hide_banner) echo \"") + c.answer +
                                       "\" >&2; exit 1 ;; esac");
        stand_in(f.bin / "ffprobe", version_body("p"));
        FfmpegState fresh;
        auto tools = ensure_ffmpeg(f.env(), fresh);
        ASSERT_TRUE(tools) << tools.error().message;
        EXPECT_EQ(tools->graph_script_option, c.option) << c.answer;
        EXPECT_EQ(fresh.graph_script_option(), c.option);
    }
    EXPECT_EQ(FfmpegState().graph_script_option(), "-filter_complex_script") << "nothing cached";
}

TEST_F(Resolution, AMissingLibraryIsJournalledOncePerProgramAndLibrary) {
    SearchPath path(empty_path.string());
    // Imitates the dynamic loader: the message goes to stderr with the program's path in front and
    // the exit status is 127. The journal line expected below has the path cut off.
    const std::string loader =
        "echo \"$0: error while loading shared libraries: libavdevice.so.59: cannot open shared object file: No such "
        "file or directory\" >&2; exit 127";
    stand_in(f.data / "ffmpeg/ffmpeg", loader);
    stand_in(f.data / "ffmpeg/ffprobe", loader);
    stand_in(f.bin / "ffmpeg", loader);
    // A failure is not cached, so the second round really searches again, yet it must add no
    // journal lines.
    for (int i = 0; i < 2; ++i) EXPECT_EQ(ensure_ffmpeg(f.env(), state).error().message, ffmpeg_not_found);
    const std::string tail = " не запустился — error while loading shared libraries: libavdevice.so.59: cannot open "
                             "shared object file: No such file or directory";
    // The download's ffprobe never runs: its ffmpeg failed first.
    EXPECT_EQ(journal(), (std::vector<std::string>{"ffmpeg: ffmpeg" + tail, "ffmpeg: ffmpeg" + tail}));
}

TEST_F(Resolution, AProgramTheSystemRefusesIsNamedAndOneOnThePathIsNot) {
    {
        SearchPath path(empty_path.string());
        // The last argument leaves the script without permission to execute, so the system refuses
        // the start instead of the program failing by itself.
        stand_in(f.resources / "ffmpeg/ffmpeg", version_body("v"), false);
        auto refused = ensure_ffmpeg(f.env(), state);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message,
                  blocked_start_message(f.resources / "ffmpeg/ffmpeg", "Permission denied (os error 13)"));
        // Spells out the beginning of the text, so a change inside blocked_start_message is
        // noticed even though the check above would follow it.
        EXPECT_TRUE(refused.error().message.starts_with("ffmpeg лежит по пути " + (f.resources / "ffmpeg/ffmpeg").string() +
                                                        ", но система не дала его запустить: Permission denied (os error 13).\n\n"));
        EXPECT_FALSE(state.tools()) << "a failure caches nothing";
    }
    // With the refused file still there, its message would hide the outcome of the programs on the
    // path.
    fs::remove_all(f.resources);
    const fs::path on_path = f.dir / "on-path";
    stand_in(on_path / "ffmpeg", "exit 3");
    stand_in(on_path / "ffprobe", "exit 3");
    SearchPath path(on_path.string());
    EXPECT_EQ(ensure_ffmpeg(f.env(), state).error().message, ffmpeg_not_found);
}

TEST_F(Resolution, AHangingCandidateFailsAtTheCheckLimit) {
    SearchPath path(empty_path.string());
    // Ten minutes: a search that waited for the candidate's end would not be back.
    stand_in(f.data / "ffmpeg/ffmpeg", "/bin/sleep 600");
    tool_in(f.bin, "ffmpeg version app");
    MediaEnv env = f.env();
    // The good candidate's own check must fit the limit too, even on a loaded machine.
    env.check_limit = 2s;
    env.check_retry_limit = 2s;
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_EQ(tools->origin, "app");
}

TEST_F(Resolution, SettingThePathSearchesAgain) {
    SearchPath path(empty_path.string());
    tool_in(f.bin, "ffmpeg version app");
    const fs::path user = f.dir / "user";
    tool_in(user, "ffmpeg version user");
    ASSERT_EQ(ensure_ffmpeg(f.env(), state)->origin, "app");
    // With the files gone, another "app" answer can come from the cache alone.
    fs::remove_all(f.bin);
    EXPECT_EQ(ensure_ffmpeg(f.env(), state)->origin, "app") << "the cached record, even with its files gone";
    // Setting the path also drops the cached record; otherwise the next call would still report
    // "app".
    ffmpeg_set_path(state, {(user / "ffmpeg").string()});
    EXPECT_EQ(state.user_path(), (user / "ffmpeg").string());
    EXPECT_EQ(ensure_ffmpeg(f.env(), state)->version, "ffmpeg version user");
    // The app's pair was deleted above and has to be back before the user path is cleared, or the
    // next search would find nothing.
    tool_in(f.bin, "ffmpeg version app");
    ffmpeg_set_path(state, {std::nullopt});
    EXPECT_EQ(ensure_ffmpeg(f.env(), state)->origin, "app");
}

TEST_F(Resolution, ASlowCheckIsAskedAgainAndNeverTakenForAbsence) {
    SearchPath path(empty_path.string());
    const fs::path user = f.dir / "user";
    const fs::path asked = f.dir / "asked";
    MediaEnv env = f.env();
    // The first check gives up at 300 ms, well inside the script's 3 s sleep, and the second has 5
    // s to answer. The "asked" file tells the script which of the two it is in.
    env.check_limit = 300ms;
    env.check_retry_limit = 5s;
    // The first "-version" outlives the limit; the second answers with the niceness it ran at.
    stand_in(user / "ffmpeg", "case \"$1\" in -version) if [ -e '" + asked.string() + "' ]; then echo \"ffmpeg version at $(/usr/bin/nice)\"; "
                                  "else /usr/bin/touch '" + asked.string() + "'; /bin/sleep 3; fi ;; esac\nexit 0");
    stand_in(user / "ffprobe", version_body("ffprobe version"));
    state.set_user_path((user / "ffmpeg").string());
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_EQ(tools->origin, "settings");
    // nice without arguments prints the niceness it runs at, which must equal that of this test
    // process.
    EXPECT_EQ(tools->version, "ffmpeg version at " + std::to_string(::getpriority(PRIO_PROCESS, 0)))
        << "the second chance runs at the program's own priority";

    // One that never answers, with nothing else to fall back on, is slow, not missing.
    stand_in(user / "ffmpeg", "/bin/sleep 3");
    // Now both limits are shorter than the 3 s sleep, so the second chance runs out as well.
    env.check_retry_limit = 300ms;
    // The old state holds the record found above and would return it without a search.
    FfmpegState fresh;
    fresh.set_user_path((user / "ffmpeg").string());
    auto hung = ensure_ffmpeg(env, fresh);
    ASSERT_FALSE(hung);
    EXPECT_EQ(hung.error().message, tool_timeout_error);
    EXPECT_FALSE(fresh.tools()) << "the next call searches again";
}

TEST_F(Resolution, CallersThatComeTogetherShareOneSearch) {
    SearchPath path(empty_path.string());
    const fs::path runs = f.dir / "runs";
    // The 0.4 s pause keeps the search open long enough for the other callers to join it. The
    // first argument of each run is noted, so the number of searches can be read from the file.
    stand_in(f.bin / "ffmpeg", "echo \"ffmpeg $1\" >> '" + runs.string() + "'; /bin/sleep 0.4; " + version_body("ffmpeg version app"));
    stand_in(f.bin / "ffprobe", "echo \"ffprobe $1\" >> '" + runs.string() + "'; " + version_body("p"));
    const MediaEnv env = f.env();
    std::vector<std::optional<base::Result<FfmpegTools>>> answers(6);
    {
        std::vector<std::jthread> callers;
        // Each thread writes to its own slot of a vector sized beforehand, so no lock is needed.
        // The jthreads join at the end of the block, before the answers are read.
        for (auto& answer : answers) callers.emplace_back([&] { answer = ensure_ffmpeg(env, state); });
    }
    for (const auto& answer : answers) {
        ASSERT_TRUE(answer && *answer) << (answer ? answer->error().message : "no answer");
        EXPECT_EQ((*answer)->version, "ffmpeg version app");
    }
    // Three runs make one search: both version checks, then the question about the script option.
    // Six separate searches would leave eighteen lines.
    EXPECT_EQ(read_text(runs), "ffmpeg -version\nffprobe -version\nffmpeg -hide_banner\n");

    // A failed search is shared the same way, and the next caller after it searches again.
    fs::remove_all(f.bin);
    // Deleting the files is not enough, as the cached record would still be handed out.
    forget_ffmpeg_tools(state);
    std::vector<std::string> errors(4);
    {
        std::vector<std::jthread> callers;
        for (auto& error : errors) callers.emplace_back([&] { error = ensure_ffmpeg(env, state).error().message; });
    }
    EXPECT_EQ(errors, std::vector<std::string>(4, std::string(ffmpeg_not_found)));
    // No forgetting is needed here: the shared failure left nothing in the state.
    tool_in(f.bin, "ffmpeg version back");
    EXPECT_EQ(ensure_ffmpeg(env, state)->version, "ffmpeg version back");
}

// Leaves the search path alone and puts no scripts in the folders, so the installed 5.1 build is
// what the search reaches. The bare names show that a path candidate is not resolved to a full
// path.
TEST_F(Resolution, DebiansFfmpegIsFoundOnTheSearchPath) {
    MediaEnv env = f.env();
    auto tools = ensure_ffmpeg(env, state);
    ASSERT_TRUE(tools) << tools.error().message;
    EXPECT_EQ(tools->origin, "path");
    EXPECT_EQ(tools->ffmpeg, "ffmpeg");
    EXPECT_EQ(tools->ffprobe, "ffprobe");
    EXPECT_TRUE(tools->version.starts_with("ffmpeg version 5.1")) << tools->version;
    EXPECT_EQ(tools->graph_script_option, "-filter_complex_script");
}

}  // namespace
}  // namespace qn::media
