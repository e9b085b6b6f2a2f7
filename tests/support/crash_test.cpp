/*
 * Exercises the crash record from both ends: a failing run saves one JSON file in the settings
 * folder, and the next start reads it, posts it and deletes it. The Crash fixture points the
 * telemetry code at the test's temporary folder and reads the file back from disk, so the checks
 * cover what was really written. NextStart adds a fake HTTP service for the sending half. The
 * settings folder, consent and network settings are process-wide, so the fixtures set them up
 * before a test and put them back afterwards.
 */
#include "support/crash.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "common/temp_folder.h"
#include "env_guard.h"
#include "net/net_fixture.h"
#include "support/actionlog.h"
#include "support/legal.h"
#include "support/telemetry.h"

namespace {

namespace fs = std::filesystem;
using qn::support::CrashRecord;
using qn::support::CrashSave;
using qn::support::PreviousCrash;

// Counts in a copy of the process-wide action log. Entries of earlier tests may still be there, so
// callers compare with a count taken beforehand and not with zero.
std::size_t crash_entries() {
    const auto all = qn::support::actionlog_entries_copy();
    return static_cast<std::size_t>(
        std::count_if(all.begin(), all.end(), [](const auto& e) { return e.name == "error.crash"; }));
}

// Searches from the back, so the newest crash entry is found even when other entries follow it.
// The entry is returned by value because the copied list ends with the function.
std::optional<qn::support::ActionEntry> last_crash_entry() {
    const auto all = qn::support::actionlog_entries_copy();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (it->name == "error.crash") return *it;
    }
    return std::nullopt;
}

class Crash : public qn::testing::TempFolderTest {
protected:
    // The base class goes first, since dir_ is needed for the settings folder. The stage decides
    // the prefix of every saved message, so it is fixed here and a test that wants another one
    // sets it itself.
    void SetUp() override {
        TempFolderTest::SetUp();
        qn::support::set_telemetry_settings_folder(dir_);
        qn::support::set_crash_stage(qn::support::stage_running);
        // Gives the scrubbing a known user name to look for, whatever account runs the tests.
        env_.set("USERNAME", "someuser");
    }
    // Clears the process-wide folder so that no later test writes through this one's path, and
    // resets the consent state, which some tests switch off.
    void TearDown() override {
        qn::support::set_telemetry_settings_folder(std::nullopt);
        {
            std::lock_guard lock(qn::support::consent_lock());
            qn::support::live_legal_state() = {};
        }
        TempFolderTest::TearDown();
    }
    fs::path file() const { return dir_ / qn::support::kCrashFileName; }
    // A file that cannot be opened gives nullopt, while an empty one gives an empty string, so the
    // two stay apart.
    std::optional<std::string> read() const {
        std::ifstream in(file(), std::ios::binary);
        if (!in) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Uses EXPECT, not ASSERT, because a fatal assertion cannot leave a function that returns a
    // value. After a failure the test goes on with a default record.
    CrashRecord stored() const {
        auto text = read();
        EXPECT_TRUE(text.has_value());
        auto record = qn::support::crash_record_parse(text.value_or(""));
        EXPECT_TRUE(record.has_value()) << (record ? "" : record.error().message);
        return record.value_or(CrashRecord{});
    }
    // The stream is a temporary, so the file is flushed and closed by the end of the statement and
    // can be read at once.
    void write(const std::string& text) const { std::ofstream(file(), std::ios::binary) << text; }

    // Destroyed with the fixture, after TearDown, which is when USERNAME gets its old value back.
    qn::testing::EnvGuard env_;
};

// A record already on disk blocks later ones: the second save reports waiting, leaves the file as
// it was and adds no log entry.
TEST_F(Crash, FirstFailureOfTheRunWins) {
    const std::size_t before = crash_entries();
    EXPECT_EQ(qn::support::crash_record_save("panic", "first"), CrashSave::written);
    EXPECT_EQ(qn::support::crash_record_save("hang", "second"), CrashSave::waiting);
    const CrashRecord record = stored();
    EXPECT_EQ(record.error_type, "panic");
    EXPECT_EQ(record.error_message, "[в работе] first");
    EXPECT_EQ(record.app_version, std::string(qn::net::app_version()));
    // The time is taken at the save, so only a floor can be checked; a zero left in place would
    // fail it.
    EXPECT_GT(record.at, 1'700'000'000);
    EXPECT_EQ(crash_entries(), before + 1);
    const auto entry = last_crash_entry();
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->kind, "error");
    EXPECT_EQ(entry->detail, "type=panic");
    // An optional equals false only when it holds false, so an entry with no outcome at all would
    // fail here too.
    EXPECT_EQ(entry->ok, false);
    // Written compactly, members in their order.
    EXPECT_TRUE(read()->starts_with(R"({"app_version":")" + std::string(qn::net::app_version()) +
                                    R"(","error_type":"panic","error_message":"[)"));
}

// Eight threads race for the same file. Exactly one may see written, and the log must agree with
// the disk: one file, one new entry.
TEST_F(Crash, ThreadsFailingAtOnceLeaveOneRecord) {
    const std::size_t before = crash_entries();
    std::vector<std::thread> threads;
    std::atomic<int> written{0};
    for (int i = 0; i < 8; ++i) {
        // The index is captured by value because the loop changes it; the counter is shared by
        // reference and outlives the threads thanks to the joins below.
        threads.emplace_back([i, &written] {
            if (qn::support::crash_record_save("panic", "thread " + std::to_string(i)) == CrashSave::written) ++written;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(crash_entries(), before + 1);
    // Which thread wins is open, so the comparison stops just before the number.
    EXPECT_TRUE(stored().error_message.starts_with("[в работе] thread "));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// Follows one message through the three changes made on saving: the stage is put in front, paths
// and the user name are replaced, and the length is limited.
TEST_F(Crash, StagePrefixCutAndScrub) {
    qn::support::set_crash_stage(qn::support::stage_starting);
    // The name appears once inside a path, which is replaced whole, and once alone in another
    // letter case, which must be recognised too. The 5000 letters push the text over the length
    // limit.
    const std::string message = "read C:\\Users\\someuser\\doc.qnd failed for SomeUser " + std::string(5000, 'x');
    ASSERT_EQ(qn::support::crash_record_save("Err /home/someuser/x.js someuser", message), CrashSave::written);
    const CrashRecord record = stored();
    EXPECT_TRUE(record.error_message.starts_with("[при запуске] read <путь> failed for <пользователь> xxx"))
        << record.error_message.substr(0, 80);
    // The limit of 3000 includes the stage prefix and counts Unicode scalars, not bytes. Cyrillic
    // letters take two bytes each in UTF-8, so the stored text is longer in bytes.
    EXPECT_EQ(qn::base::text::scalar_count(record.error_message), 3000u);
    EXPECT_EQ(record.error_type, "Err <путь> <пользователь>");
    // Searches the raw file, so a name left in any member would be caught, not just in the two
    // compared above.
    EXPECT_EQ(read()->find("someuser"), std::string::npos);
}

// The log detail is lowercased and stripped down to ASCII letters, digits and underscores:
// "Chunk_Load 2-b" loses its blank and hyphen and becomes chunk_load2b. Forty letters are cut to
// 32. When nothing is left, as with punctuation, an empty type or Cyrillic letters, the detail
// says unknown.
TEST_F(Crash, DetailKeepsLettersDigitsAndUnderscore) {
    struct Case {
        std::string type;
        std::string detail;
    } cases[] = {
        {"TypeError!", "type=typeerror"},
        {"  !!! ... ", "type=unknown"},
        {"", "type=unknown"},
        {std::string(40, 'A'), "type=" + std::string(32, 'a')},
        {"Chunk_Load 2-b", "type=chunk_load2b"},
        {"Ошибка", "type=unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::support::crash_detail(c.type), c.detail) << c.type;
}

// The consent value has three states. An explicit false stops the save before it touches the file
// or the log; an unset value counts as on.
TEST_F(Crash, NothingWhenAnonymousReportsAreOff) {
    {
        // The braces release the lock before the calls below, which read the same state.
        std::lock_guard lock(qn::support::consent_lock());
        qn::support::live_legal_state().crash_anon = false;
    }
    EXPECT_FALSE(qn::support::crash_reports_on());
    const std::size_t before = crash_entries();
    EXPECT_EQ(qn::support::crash_record_save("panic", "x"), CrashSave::off);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(crash_entries(), before);
    {
        std::lock_guard lock(qn::support::consent_lock());
        qn::support::live_legal_state().crash_anon = std::nullopt;
    }
    EXPECT_TRUE(qn::support::crash_reports_on());
}

TEST_F(Crash, NoFolderNoRecord) {
    qn::support::set_telemetry_settings_folder(std::nullopt);
    EXPECT_EQ(qn::support::crash_record_save("panic", "x"), CrashSave::no_folder);
}

// The name given to the failing thread is appended in parentheses after the message. Joining first
// makes sure that the record is complete before it is read.
TEST_F(Crash, PanicNamesTheThread) {
    std::thread([] {
        qn::base::file_io::set_thread_name("qn-cpuinfo");
        qn::support::panic_crash_text("boom");
    }).join();
    EXPECT_EQ(stored().error_message, "[в работе] boom (qn-cpuinfo)");
}

// Needs no fixture, since parsing works on the text alone.
TEST(CrashRecordParse, StrictReading) {
    const std::string good = R"({"app_version":"1","error_type":"panic","error_message":"m","at":5})";
    auto record = qn::support::crash_record_parse(good);
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(*record, (CrashRecord{"1", "panic", "m", 5}));
    // Writing the parsed record gives the same bytes again, which fixes both the member order and
    // the compact form.
    EXPECT_EQ(qn::support::crash_record_json(*record), good);
    // What is tolerated: blanks around the object, members in another order, an unknown member and
    // a negative time.
    EXPECT_TRUE(qn::support::crash_record_parse(
                    R"( {"at":-3,"error_message":"m","extra":[1],"error_type":"t","app_version":"1"} )")
                    .has_value());
    // Rejected are missing members, a time that is a string or a fraction, a number as the
    // version, a repeated member, text after the object, a top-level array and an unclosed object.
    // One such defect costs the whole record.
    for (const std::string& bad : {
             std::string("{}"),
             std::string(R"({"app_version":"1","error_type":"panic","error_message":"m"})"),
             std::string(R"({"app_version":"1","error_type":"panic","error_message":"m","at":"5"})"),
             std::string(R"({"app_version":"1","error_type":"panic","error_message":"m","at":5.5})"),
             std::string(R"({"app_version":1,"error_type":"panic","error_message":"m","at":5})"),
             std::string(R"({"app_version":"1","app_version":"2","error_type":"p","error_message":"m","at":5})"),
             good + "x",
             std::string(R"([1])"),
             std::string(R"({"app_version":"1","error_type":"panic","error_message":"m","at":5)"),
         }) {
        EXPECT_FALSE(qn::support::crash_record_parse(bad).has_value()) << bad;
    }
}

// ---- The next start against the service double ------------------------------

class NextStart : public Crash {
protected:
    // The network state is reset before the service address is set, so that settings left by an
    // earlier test do not mix with this one's.
    void SetUp() override {
        Crash::SetUp();
        qn::net::testing::reset_network_state();
        fake_ = std::make_unique<qn::fakes::FakeService>();
        qn::net::testing::point_service_at(*fake_);
    }
    // Undoes SetUp in reverse: the service double first, then the network state, then the folder
    // and consent.
    void TearDown() override {
        fake_.reset();
        qn::net::testing::reset_network_state();
        Crash::TearDown();
    }
    // Writes the file directly, past crash_record_save, so the message still holds a raw path.
    // That lets a test see whether sending scrubs the text again.
    void leave_record() {
        write(qn::support::crash_record_json(CrashRecord{"0.9.296", "panic", "[в работе] boom /home/someuser/a/b", 42}));
    }
    std::unique_ptr<qn::fakes::FakeService> fake_;
};

// A report gets one attempt. Even when the server answers 500 the file is deleted, so the next
// start finds none and a failing server does not get the same record again and again.
TEST_F(NextStart, SentOnceAnonymouslyAndDeletedAfterHttp500) {
    fake_->answer("POST", "/v1/crash-report", qn::fakes::Answer(500, "{}"));
    leave_record();
    EXPECT_TRUE(qn::support::crash_record_waiting());
    EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::failed);
    EXPECT_FALSE(fs::exists(file()));
    // The path stays published after the file is gone.
    EXPECT_EQ(qn::support::published_crash_report_path(), file());

    const auto got = fake_->received("/v1/crash-report");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].headers.at("content-type"), "application/json");
    // The ordered parser keeps the members as they were sent; an ordinary one could sort them and
    // hide a change of order.
    auto body = qn::base::json::parse_ordered(got[0].body);
    ASSERT_TRUE(body.has_value());
    std::vector<std::string> keys;
    for (auto it = body->begin(); it != body->end(); ++it) keys.push_back(it.key());
    // The list is exact, so it also shows that the record's time, "at", is not sent.
    EXPECT_EQ(keys, (std::vector<std::string>{"app_version", "diag", "error_message", "error_type"}));
    EXPECT_EQ((*body)["error_message"], "[в работе] boom <путь>");
    EXPECT_EQ((*body)["diag"]["area"], "app");
    EXPECT_EQ((*body)["diag"]["schema"], 1);

    const auto journal = qn::net::netlog_tail(80);
    ASSERT_EQ(journal.size(), 1u);
    // Just the end is compared, since what stands before it is not fixed by this test.
    EXPECT_TRUE(journal[0].ends_with("отчёт о сбое: /v1/crash-report -> HTTP 500")) << journal[0];

    // Not repeated at the next start.
    EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::none);
    // The double keeps every request it received, so a count that is still 1 means that the second
    // call sent nothing.
    EXPECT_EQ(fake_->received("/v1/crash-report").size(), 1u);
}

TEST_F(NextStart, AcceptedReportIsSent) {
    fake_->answer("POST", "/v1/crash-report", qn::fakes::Answer(200, "{}"));
    leave_record();
    EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::sent);
    EXPECT_FALSE(fs::exists(file()));
}

// With no HTTP answer there is no status to note, so the journal stays empty. The record is used
// up all the same.
TEST_F(NextStart, ClosedPortWritesNoJournalLine) {
    qn::net::ServiceSettings s = qn::net::service_settings();
    s.host = std::string(qn::net::testing::kTestHost) + ":" + std::to_string(qn::fakes::closed_port());
    // The entry has the form host:port:address and maps the test host to the loopback address, so
    // no name lookup is needed.
    s.default_resolve = s.host + ":127.0.0.1";
    qn::net::configure_service(s);
    leave_record();
    EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::failed);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(qn::net::netlog_tail(80).empty());
}

// A record that fails strict parsing is deleted without a request, or it would be met again at
// every start. A repeated member is refused even when both values are equal.
TEST_F(NextStart, UnreadableRecordsAreDeletedUnsent) {
    // The service would accept a report, so the empty list at the end shows that none was
    // attempted.
    fake_->answer("POST", "/v1/crash-report", qn::fakes::Answer(200, "{}"));
    const std::string good = R"({"app_version":"1","error_type":"p","error_message":"m","at":5})";
    for (const std::string& bad : {std::string("{}"),
                                  std::string(R"({"app_version":"1","app_version":"1","error_type":"p","error_message":"m","at":5})"),
                                  good + " trailing"}) {
        // Written anew for each case, because handling the previous crash deletes the file.
        write(bad);
        // The action log of the new run still learns that the last one crashed.
        qn::support::ActionLog log;
        qn::support::ActionLog::OpenOptions options;
        options.version = "1.0";
        options.start_flusher = false;
        // Has to be asked before handle_previous_crash removes the file. It goes by the file being
        // there, not by its content, which is why even "{}" counts as a crash.
        options.crashed = qn::support::crash_record_waiting();
        log.open(dir_ / "log", options);
        const auto entries = log.entries_copy();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().detail, "prev_exit=crash version=1.0") << bad;

        EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::unreadable) << bad;
        EXPECT_FALSE(fs::exists(file())) << bad;
    }
    EXPECT_TRUE(fake_->received("/v1/crash-report").empty());
}

// Consent is checked again at the next start: a record left while reports were on is dropped once
// they are off.
TEST_F(NextStart, RefusedWhileReportsAreOff) {
    fake_->answer("POST", "/v1/crash-report", qn::fakes::Answer(200, "{}"));
    leave_record();
    {
        std::lock_guard lock(qn::support::consent_lock());
        qn::support::live_legal_state().crash_anon = false;
    }
    EXPECT_EQ(qn::support::handle_previous_crash(qn::support::send_crash_report), PreviousCrash::refused);
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_TRUE(fake_->received().empty());
    // The sender refuses by itself as well, so calling it directly does not get round the setting.
    EXPECT_EQ(qn::support::send_crash_report(CrashRecord{}).error().message, "отчёты выключены");
}

}  // namespace
