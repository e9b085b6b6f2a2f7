/*
 * Checks the diagnostic JSON that actionlog_diag_info builds from an area, a context object,
 * system and graphics names and log entries: what it filters out, and how it drops actions to stay
 * within a byte limit. The Diag fixture replaces the processor and graphics probes with fixed
 * answers, so most output is predictable. collect_diag_wait is run once at the end to show that
 * the probes and the process-wide log reach the same structure. Two smaller groups cover the
 * graphics line and the system name read from os-release text.
 */
#include "support/diag.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/system_name.h"
#include "common/temp_folder.h"

namespace {

using qn::base::json::Value;
using qn::support::ActionEntry;
using qn::support::actionlog_diag_info;

// The time is 1000 plus the index, so the "t" of the first action left tells how many older ones
// were dropped.
std::vector<ActionEntry> entries(std::size_t count, std::size_t detail_bytes = 0) {
    std::vector<ActionEntry> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::optional<std::string> detail;
        // The detail is "v=" and at most 40 letters, however large detail_bytes is.
        if (detail_bytes > 0) detail = "v=" + std::string(std::min<std::size_t>(detail_bytes, 40), 'a');
        out.push_back(ActionEntry{static_cast<std::int64_t>(1000 + i), "app", "ui", "ui.click", detail, true});
    }
    return out;
}

// Bytes of the compact text, which is the measure the size limit is compared with.
std::size_t serialised(const Value& v) { return qn::base::json::write(v).size(); }

class Diag : public ::testing::Test {
protected:
    // Memory is not replaced, so ram_gb still comes from the real machine and the tests have to
    // read it instead of expecting a constant.
    void SetUp() override {
        qn::support::DiagMachine machine;
        machine.cpu = [] {
            return Value{{"base_mhz", nullptr}, {"cores", 4}, {"eff_cores", nullptr}, {"max_mhz", nullptr},
                         {"model", "Test CPU"}, {"perf_cores", nullptr}, {"threads", 8}};
        };
        // The blanks around the name are there to show that it is trimmed later on.
        machine.gpu = [] { return std::pair<std::string, std::uint64_t>{"  Test GPU ", 8192}; };
        qn::support::set_diag_machine(machine);
    }
};

// An empty or unknown area falls back to "app", while a known one is kept.
TEST_F(Diag, AreaAndTopMembersInByteOrder) {
    auto v = actionlog_diag_info("", Value::object(), "Debian", "GPU", {});
    EXPECT_EQ(v["area"], "app");
    EXPECT_EQ(actionlog_diag_info("nope", Value::object(), "", "", {})["area"], "app");
    EXPECT_EQ(actionlog_diag_info("canvas", Value::object(), "", "", {})["area"], "canvas");
    const std::string text = qn::base::json::write(v);
    std::vector<std::string> keys;
    for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"actions", "app_version", "area", "context", "cpu", "gpu", "os", "schema", "tz"}));
    EXPECT_EQ(v["schema"], 1);
    EXPECT_EQ(v["cpu"]["model"], "Test CPU");
    // Looks at the raw text to make sure that unknown values are written as null and not left out.
    EXPECT_NE(text.find(R"("cpu":{"base_mhz":null,"cores":4,)"), std::string::npos) << text;
}

// A number stays when its key has 1 to 24 lowercase letters or underscores: "Fps", "fps2", "a-b"
// and the key of 25 letters go, the one of 24 stays. Other types are dropped, apart from a
// well-formed string under "window".
TEST_F(Diag, ContextKeepsNumbersByKeyAndWindowByValue) {
    const auto measured = actionlog_diag_info("app", Value::object(), "", "", {})["context"]["ram_gb"];
    EXPECT_TRUE(measured.is_number_unsigned());
    Value context = {{"fps", 60},        {"zoom_pct", -1.5},     {"Fps", 1},     {"fps2", 3},
                     {"a-b", 1},         {std::string(25, 'a'), 1}, {std::string(24, 'b'), 2},
                     {"flag", true},     {"nil", nullptr},       {"list", Value::array()},
                     {"obj", Value::object()}, {"name", "x"},   {"ram_gb", 999}, {"window", "1920x1080@100%"}};
    auto kept = actionlog_diag_info("app", context, "", "", {})["context"];
    // The caller's 999 for ram_gb loses to the measured value.
    Value expected = {{"fps", 60}, {"zoom_pct", -1.5}, {std::string(24, 'b'), 2}, {"ram_gb", measured},
                      {"window", "1920x1080@100%"}};
    EXPECT_EQ(kept, expected);

    // A fraction, a blank inside or extra text after the percent sign each make the window string
    // invalid, and the member is then left out, not repaired.
    for (const char* bad : {"1920.5x1080", "1920 x1080", "1920x1080@100%-and-more-here"}) {
        auto c = actionlog_diag_info("app", Value{{"window", bad}}, "", "", {})["context"];
        EXPECT_FALSE(c.contains("window")) << bad;
    }
    // "window" is a well-formed key too: a number under it stays.
    EXPECT_EQ(actionlog_diag_info("app", Value{{"window", 5}}, "", "", {})["context"]["window"], 5);
    // A context that is not an object is treated as an empty one, so the measured memory is all
    // that remains.
    for (const Value& not_object : {Value::array({1, 2}), Value("text"), Value(nullptr)}) {
        EXPECT_EQ(actionlog_diag_info("app", not_object, "", "", {})["context"], (Value{{"ram_gb", measured}}));
    }
}

// Invalid entries are removed before the newest 500 are taken. Of 602 entries 601 are valid, so
// the oldest 101 go and the first one kept has t = 1101. Cutting first would leave 499.
TEST_F(Diag, ActionsValidNewestFiveHundred) {
    auto list = entries(600);
    list.push_back(ActionEntry{5, "nowhere", "ui", "ui.click", std::nullopt, std::nullopt});  // invalid area
    list.push_back(ActionEntry{6, "app", "ui", "ui.bare", std::nullopt, std::nullopt});
    auto v = actionlog_diag_info("app", Value::object(), "", "", list);
    ASSERT_EQ(v["actions"].size(), 500u);
    EXPECT_EQ(v["actions"][0]["t"], 1000 + 101);
    const auto& last = v["actions"][499];
    // An absent detail or outcome leaves its member out instead of writing null.
    EXPECT_EQ(last, (Value{{"area", "app"}, {"kind", "ui"}, {"name", "ui.bare"}, {"t", 6}}));
    EXPECT_EQ(qn::base::json::write(v["actions"][0]),
              R"({"area":"app","kind":"ui","name":"ui.click","ok":true,"t":1101})");
}

// The limit itself is still allowed; one byte more costs the oldest quarter of the actions.
TEST_F(Diag, CutByQuartersAboveTheLimitOnly) {
    const auto list = entries(100, 40);
    const std::size_t base = serialised(actionlog_diag_info("app", Value::object(), "", "", list));
    // Also protects the unsigned subtraction below, which would wrap round if the base were larger
    // than the limit.
    ASSERT_LT(base, qn::support::kDiagMaxBytes);
    // Each ASCII letter in the system name adds one byte, so this fill brings the text exactly to
    // the limit.
    const std::string fill(qn::support::kDiagMaxBytes - base, 'o');
    auto exact = actionlog_diag_info("app", Value::object(), fill, "", list);
    EXPECT_EQ(serialised(exact), qn::support::kDiagMaxBytes);
    EXPECT_EQ(exact["actions"].size(), 100u);

    auto over = actionlog_diag_info("app", Value::object(), fill + "o", "", list);
    // 100 entries lose their oldest 25, so the first one left has t = 1000 + 25.
    EXPECT_EQ(over["actions"].size(), 75u);
    EXPECT_EQ(over["actions"][0]["t"], 1025);

    // Nothing but actions can be cut: everything goes, the rest stays.
    auto huge = actionlog_diag_info("app", Value::object(), std::string(qn::support::kDiagMaxBytes, 'o'), "", list);
    EXPECT_TRUE(huge["actions"].empty());
}

// Megabytes are divided by 1024 and rounded with halves going up: 511 gives 0, 512 gives 1 and
// 1536 gives 2. A size of 0 is left out altogether, and a blank name empties the line whatever the
// size.
TEST(GpuLineText, WholeGigabytesHalvesUp) {
    struct Case {
        std::string name;
        std::uint64_t mb;
        std::string out;
    } cases[] = {
        {" Radeon RX ", 511, "Radeon RX, 0 ГБ"}, {"Radeon RX", 512, "Radeon RX, 1 ГБ"},
        {"Radeon RX", 1536, "Radeon RX, 2 ГБ"},  {"Radeon RX", 8192, "Radeon RX, 8 ГБ"},
        {"\tRadeon RX ", 0, "Radeon RX"},         {"   ", 4096, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(qn::support::gpu_line_text(c.name, c.mb), c.out) << c.mb;
}

class SystemName : public qn::testing::TempFolderTest {};

// A non-empty PRETTY_NAME wins; otherwise NAME is used, followed by VERSION if there is one.
// Without either the answer is "Linux", as for a missing file; ID is not consulted. Single and
// double quotes are both removed.
TEST_F(SystemName, FromOsReleaseFixtures) {
    struct Case {
        std::string text;
        std::string out;
    } cases[] = {
        {"NAME=\"Debian GNU/Linux\"\nVERSION=\"12 (bookworm)\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"NAME=Fedora\nVERSION='39 (Workstation)'\n", "Fedora 39 (Workstation)"},
        {"# only a comment\nNAME=\"Arch Linux\"\n", "Arch Linux"},
        {"PRETTY_NAME=\"\"\nNAME=Alpine\nVERSION=3.19\n", "Alpine 3.19"},
        {"ID=debian\n", "Linux"},
        {"", "Linux"},
    };
    for (const auto& c : cases) {
        const auto file = dir_ / "os-release";
        // The same file serves every case, so it is truncated, and it is closed at the end of the
        // statement before it is read.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(qn::support::system_name_text(file), c.out) << c.text;
    }
    EXPECT_EQ(qn::support::system_name_text(dir_ / "missing"), "Linux");
}

// The entry is appended before collecting, so it must be the last action in the copy.
TEST_F(Diag, CollectDiagProbesTheAdapterAndCopiesTheLog) {
    qn::support::actionlog_append("app", "ui", "diag.probe", std::nullopt, true);
    auto v = qn::support::collect_diag_wait("review", Value{{"n", 2}}, std::chrono::seconds(30));
    // The wait of up to 30 seconds may end without a result, and the checks below dereference it.
    ASSERT_TRUE(v.has_value());
    EXPECT_EQ((*v)["gpu"], "Test GPU, 8 ГБ");
    EXPECT_EQ((*v)["area"], "review");
    EXPECT_EQ((*v)["context"]["n"], 2);
    ASSERT_FALSE((*v)["actions"].empty());
    EXPECT_EQ((*v)["actions"].back()["name"], "diag.probe");
    EXPECT_FALSE((*v)["os"].get_ref<const std::string&>().empty());
}

}  // namespace
