// Export copies: the skip rule on kept times, events per copied or skipped
// item, failures listed per item, cancellation between items.
#include "files/exports/export_copy.h"

#include <fstream>

#include "base/json.h"
#include "files_fixture.h"

namespace qn::files::export_copy_test {
namespace {

using testing::FilesFixture;

// Copies real files below dir_ and checks the report, the progress events and the resulting tree
// against each other. Events supplies the emitter and keeps what was sent, while ExportCopy::item
// pairs a source with a destination in another folder. Exact file times come from at_ns, which
// takes nanoseconds since the Unix epoch, because the choice between copying and skipping depends
// on them.
fs::file_time_type at_ns(std::int64_t ns) {
    return fs::file_time_type::clock::from_sys(std::chrono::sys_time<std::chrono::nanoseconds>{std::chrono::nanoseconds{ns}});
}

// Records progress events in the order they arrive. The emitter holds a pointer to this object, so
// it has to outlive the run that uses it.
struct Events {
    std::vector<base::json::Value> seen;
    std::function<void()> after_each;
    Emitter emitter() {
        return [this](const std::string& name, const std::string& payload) {
            EXPECT_EQ(name, "export:progress");
            // The payload is parsed twice: in order, to pin the sequence of the keys, and plainly,
            // for the value that the tests look fields up in.
            auto ordered = base::json::parse_ordered(payload).value();
            std::vector<std::string> keys;
            for (auto it = ordered.begin(); it != ordered.end(); ++it) keys.push_back(it.key());
            EXPECT_EQ(keys, (std::vector<std::string>{"job", "file", "done", "total", "bytes", "total_bytes"}));
            seen.push_back(base::json::parse(payload).value());
            // Called after the event is stored, so a test can change its own state between two
            // items.
            if (after_each) after_each();
        };
    }
};

class ExportCopy : public FilesFixture {
protected:
    // The destination lies two folders down, so a copy into a fresh dir_ has to make dst and deep
    // first.
    CopyItem item(const std::string& name) { return {(dir_ / "src" / name).string(), (dir_ / "dst" / "deep" / name).string()}; }
};

TEST_F(ExportCopy, EmptyListSendsNothing) {
    Events events;
    // The second argument is the cancel check; an empty one means the run cannot be cancelled.
    auto report = export_copy_run({"j", {}}, {}, events.emitter());
    EXPECT_EQ(report.copied + report.skipped + report.bytes, 0u);
    EXPECT_TRUE(report.failed.empty());
    EXPECT_FALSE(report.cancelled);
    EXPECT_TRUE(events.seen.empty());
}

TEST_F(ExportCopy, SecondRunSkipsEverythingAndKeepsTimes) {
    put(dir_ / "src" / "a.txt", "aaaa");
    put(dir_ / "src" / "b.txt", "bb");
    // The digits below the second let the time comparison further down catch a copy that keeps
    // whole seconds only.
    fs::last_write_time(dir_ / "src" / "a.txt", at_ns(1'600'000'000'123'456'789));
    const ExportCopyArgs args{"job-1", {item("a.txt"), item("b.txt")}};
    Events first;
    auto report = export_copy_run(args, {}, first.emitter());
    EXPECT_EQ(report.copied, 2u);
    EXPECT_EQ(report.bytes, 6u);
    ASSERT_EQ(first.seen.size(), 2u);
    // Bytes add up over the run: 4 for a.txt and 2 for b.txt make 6 at the second event, which
    // equals the total.
    EXPECT_EQ(first.seen[1]["bytes"], 6);
    EXPECT_EQ(first.seen[1]["total_bytes"], 6);
    EXPECT_EQ(first.seen[0]["file"], "a.txt");
    EXPECT_EQ(fs::last_write_time(dir_ / "dst" / "deep" / "a.txt"), fs::last_write_time(dir_ / "src" / "a.txt"));

    Events second;
    auto again = export_copy_run(args, {}, second.emitter());
    EXPECT_EQ(again.copied, 0u);
    EXPECT_EQ(again.skipped, 2u);
    EXPECT_EQ(again.bytes, 0u);
    ASSERT_EQ(second.seen.size(), 2u);
    // A skipped item still sends an event and moves done forward, but adds no bytes.
    EXPECT_EQ(second.seen[1]["done"], 2);
    EXPECT_EQ(second.seen[1]["bytes"], 0);
}

TEST_F(ExportCopy, SkipToleranceBoundary) {
    const std::int64_t base_ns = 1'650'000'000'000'000'000;
    struct Case {
        // Destination time minus source time. Both signs are tried because the distance counts,
        // not which file is newer; exactly 3 s is already too far.
        std::int64_t shift_ns;
        std::string dst_bytes;
        bool copied;
    } cases[] = {
        {2'900'000'000, "ZZZ", false},  // same size, 2.9 s: left alone even with other content
        {-2'900'000'000, "ZZZ", false},
        {3'000'000'000, "ZZZ", true},
        {-3'000'000'000, "ZZZ", true},
        {0, "ZZZZ", true},  // other size
    };
    for (const auto& c : cases) {
        // Both files are written again in each round, since a copying round replaces the
        // destination. The times are set after the writing, which would otherwise move them.
        put(dir_ / "src" / "s.txt", "abc");
        put(dir_ / "dst" / "deep" / "s.txt", c.dst_bytes);
        fs::last_write_time(dir_ / "src" / "s.txt", at_ns(base_ns));
        fs::last_write_time(dir_ / "dst" / "deep" / "s.txt", at_ns(base_ns + c.shift_ns));
        auto report = export_copy_run({"j", {item("s.txt")}}, {}, {});
        EXPECT_EQ(report.copied, c.copied ? 1u : 0u) << c.shift_ns;
        EXPECT_EQ(report.skipped, c.copied ? 0u : 1u) << c.shift_ns;
    }
}

TEST_F(ExportCopy, FailuresAreListedAndTheRestCopies) {
    put(dir_ / "src" / "a.txt", "a");
    put(dir_ / "src" / "c.txt", "c");
    Events events;
    // The missing source stands between two good ones, so the run has to go on after a failure to
    // reach c.txt.
    auto report = export_copy_run({"j", {item("a.txt"), item("missing.txt"), item("c.txt")}}, {}, events.emitter());
    EXPECT_EQ(report.copied, 2u);
    ASSERT_EQ(report.failed.size(), 1u);
    EXPECT_EQ(report.failed[0].src, (dir_ / "src" / "missing.txt").string());
    EXPECT_NE(report.failed[0].why.find("(os error 2)"), std::string::npos) << report.failed[0].why;
    ASSERT_EQ(events.seen.size(), 2u);
    // The failed item sends no event but uses up its place, so done jumps from 1 to 3.
    EXPECT_EQ(events.seen[0]["done"], 1);
    EXPECT_EQ(events.seen[1]["done"], 3);
    EXPECT_EQ(events.seen[1]["total"], 3);
}

TEST_F(ExportCopy, CancelBetweenItems) {
    put(dir_ / "src" / "a.txt", "a");
    put(dir_ / "src" / "b.txt", "b");
    bool cancel = false;
    Events events;
    // Raises the flag during the event of a.txt. That item is already copied and stays counted;
    // the check before b.txt then stops the run.
    events.after_each = [&] { cancel = true; };
    auto report = export_copy_run({"j", {item("a.txt"), item("b.txt")}}, [&] { return cancel; }, events.emitter());
    EXPECT_TRUE(report.cancelled);
    EXPECT_EQ(report.copied, 1u);
    EXPECT_EQ(events.seen.size(), 1u);
    EXPECT_FALSE(fs::exists(dir_ / "dst" / "deep" / "b.txt"));
}

// Opening one path for reading and for truncating would empty it, so the content is read back as
// well as the count.
TEST_F(ExportCopy, ItemOntoItselfIsSkipped) {
    put(dir_ / "src" / "a.txt", "self");
    const std::string path = (dir_ / "src" / "a.txt").string();
    auto report = export_copy_run({"j", {{path, path}}}, {}, {});
    EXPECT_EQ(report.skipped, 1u);
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "self");
}

TEST_F(ExportCopy, ItemsReadAsObjectsOrPairs) {
    // The unknown key x is ignored.
    auto object = CopyItem::from_json(base::json::parse(R"({"src":"a","dst":"b","x":1})").value());
    ASSERT_TRUE(object);
    EXPECT_EQ(object->dst, "b");
    auto pair = CopyItem::from_json(base::json::parse(R"(["a","b"])").value());
    ASSERT_TRUE(pair);
    EXPECT_EQ(pair->src, "a");
    // In turn: no dst, a pair with one element, a second element that is no string, and a bare
    // string.
    for (const char* bad : {R"({"src":"a"})", R"(["a"])", R"(["a",1])", R"("a")"}) {
        EXPECT_FALSE(CopyItem::from_json(base::json::parse(bad).value())) << bad;
    }
}

}  // namespace
}  // namespace qn::files::export_copy_test
