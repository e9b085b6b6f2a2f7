#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "projects/own_changes.h"

namespace qn::projects {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

struct Lookup {
    std::chrono::milliseconds after;
    bool held;
};

// A registry on a clock the test sets.
class OwnChangesTest : public ::testing::Test {
protected:
    void SetUp() override { own.set_clock([this] { return now; }); }

    const TimePoint start = TimePoint{} + 100s;
    TimePoint now = start;
    OwnChanges own;
};

TEST_F(OwnChangesTest, HoldsBackForUnderAWholeSecondOfTheExactText) {
    own.note("/p/a.png");
    const Lookup lookups[] = {{0ms, true}, {500ms, true}, {999ms, true}, {1000ms, false}, {1500ms, false},
                              {-300ms, true}};  // a clock before the note: no age at all
    for (const auto& l : lookups) {
        now = start + l.after;
        EXPECT_EQ(own.holds_back("/p/a.png"), l.held) << l.after.count();
    }
    now = start;
    for (const char* other : {"/p/A.png", "/p//a.png", "/p/a.png/", "p/a.png"}) EXPECT_FALSE(own.holds_back(other));
}

TEST_F(OwnChangesTest, ANoteForgetsNotesFiveWholeSecondsOld) {
    own.note("old");
    // Looking from the note's own time shows whether a later note swept it.
    now = start + 4999ms;
    own.note("fresh");
    now = start;
    EXPECT_TRUE(own.holds_back("old"));
    now = start + 5000ms;
    own.note("fresher");
    now = start;
    EXPECT_FALSE(own.holds_back("old"));
    EXPECT_TRUE(own.holds_back("fresh"));  // noted after now: no age, kept back
}

}  // namespace
}  // namespace qn::projects
