// A writer of the consent state killed with SIGKILL at any moment leaves
// either no legal.json (before its first save) or a complete one, and the
// next start reads exactly that.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "base/process.h"
#include "common/temp_folder.h"
#include "net/sha256.h"
#include "support/legal.h"

#ifdef QN_LEGAL_WRITER

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class LegalKills : public qn::testing::TempFolderTest {};

TEST_F(LegalKills, AKilledWriterNeverLeavesATornFile) {
    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<int> delay_us(0, 20000);
    // The first writer starts in a folder without legal.json, so the first comparison expects the
    // hash of the empty state's text.
    std::string last = qn::support::legal_file_text(qn::support::LegalFile{});
    int changes = 0;
    for (int run = 0; run < 30; ++run) {
        qn::base::ProcessSpec spec;
        spec.program = QN_LEGAL_WRITER;
        spec.args = {dir_.string()};
        // A promise can't be copied and a once_flag can be neither copied nor moved, so shared
        // pointers let the callback hold both by value and keep them alive for as long as it
        // exists.
        auto loaded = std::make_shared<std::promise<std::string>>();
        auto said = std::make_shared<std::once_flag>();
        spec.out = qn::base::OutputMode::lines([loaded, said](std::string_view line) {
            // Later lines are ignored, since a second set_value() on the same promise would throw.
            std::call_once(*said, [&] { loaded->set_value(std::string(line)); });
        });
        spec.err = qn::base::OutputMode::discard();
        auto heard = loaded->get_future();
        auto child = qn::base::Child::spawn(spec);
        ASSERT_TRUE(child.has_value()) << child.error().message;
        ASSERT_EQ(heard.wait_for(10s), std::future_status::ready) << "run " << run;
        EXPECT_EQ(heard.get(), "loaded " + qn::net::sha256_text(last)) << "run " << run << " read another state";
        // The pause of 0 to 20 ms starts after the first line is heard, so the kills land at
        // different points of the writer's work.
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_TRUE(child->kill().has_value());
        auto status = child->wait_for(5000ms);
        ASSERT_TRUE(status.has_value());
        ASSERT_EQ(status->signal, SIGKILL);

        std::ifstream in(dir_ / "legal.json", std::ios::binary);
        // last keeps its text here, so if a file seen in an earlier run had vanished, the next
        // run's hash check would fail.
        if (!in) continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto parsed = qn::support::legal_file_parse(text);
        ASSERT_TRUE(parsed.has_value()) << "run " << run << ": " << parsed.error().message << "\n" << text;
        ASSERT_EQ(qn::support::legal_file_text(*parsed), text);
        if (text != last) ++changes;
        last = text;
    }
    EXPECT_GT(changes, 1);  // the writers really were writing
    for (const auto& entry : fs::directory_iterator(dir_)) {
        // A name with .bad- would mean that a start had found the file unusable and set it aside.
        EXPECT_EQ(entry.path().filename().string().find(".bad-"), std::string::npos) << entry.path();
    }
}

}  // namespace

#endif
