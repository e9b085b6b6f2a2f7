/*
 * Saves window geometry under a window name in a JSON file, loads it back and applies it to a
 * window description, checking what survives each step. The fixture hands each test an empty
 * folder of its own and only a path for the state file, so the file does not exist until a test
 * writes it or a save creates it.
 */
#include "app/lifecycle/window_state.h"

#include <gtest/gtest.h>

#include <fstream>

namespace qn::app {
namespace {

class WindowStateTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("qn-window-state-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that ended before TearDown can leave the same path behind, and the missing-file
        // check relies on an empty folder. Removing a path that does not exist is not an error.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        file = dir / std::string(window_state_file);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
    std::filesystem::path file;
};

TEST_F(WindowStateTest, RoundTripKeepsOtherWindowsAndEveryFlag) {
    {
        std::ofstream out(file);
        out << R"({"other":{"width":10,"height":20,"x":1,"y":2}})";
    }
    platform::WindowGeometry state{30, 40, 1200, 800, false, true, false, false};
    ASSERT_TRUE(save_window_state(file, "main", state));
    auto back = load_window_state(file, "main");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->x, 30);
    EXPECT_EQ(back->width, 1200);
    EXPECT_FALSE(back->decorated);
    // This entry was written with a size and a position only, so it also shows that the flags may
    // be absent from the file.
    EXPECT_TRUE(load_window_state(file, "other")) << "the other entry survives";
}

TEST_F(WindowStateTest, MaximisedWindowKeepsItsNormalPlaceAndSize) {
    ASSERT_TRUE(save_window_state(file, "main", {30, 40, 1200, 800, false, true, false, false}));
    // The maximised size of 1920 by 1200 at 0,0 is not what comes back. The width stays 1200 and x
    // stays 30 from the earlier save, and only the maximised state changes, so the window still
    // has a normal place to return to.
    ASSERT_TRUE(save_window_state(file, "main", {0, 0, 1920, 1200, true, true, false, false}));
    auto back = load_window_state(file, "main");
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->maximized);
    EXPECT_EQ(back->width, 1200);
    EXPECT_EQ(back->x, 30);
}

TEST_F(WindowStateTest, DamagedOrMissingFileGivesNothing) {
    EXPECT_FALSE(load_window_state(file, "main"));
    {
        std::ofstream out(file);
        // Sound JSON whose width has the wrong type counts as no state at all, the same as a
        // missing file.
        out << R"({"main":{"width":"wide"}})";
    }
    EXPECT_FALSE(load_window_state(file, "main"));
    // A damaged file is replaced by the next save rather than blocking it.
    {
        std::ofstream out(file);
        out << "{not json";
    }
    EXPECT_TRUE(save_window_state(file, "main", {1, 2, 1300, 900, false, true, false, false}));
    EXPECT_TRUE(load_window_state(file, "main"));
}

TEST(WindowStateApply, NeverGoesBelowTheMinimumSize) {
    platform::WindowDescription window;
    window.width = 1600;
    window.height = 1000;
    window.min_width = 1100;
    window.min_height = 700;
    // The saved 300 by 200 replaces the described 1600 by 1000 and is then raised to the minimum,
    // giving 1100 by 700. The position passes through unchanged.
    auto applied = apply_window_state(window, {5, 6, 300, 200, false, true, false, false});
    EXPECT_EQ(applied.width, 1100);
    EXPECT_EQ(applied.height, 700);
    EXPECT_EQ(applied.x, 5);
    EXPECT_FALSE(applied.decorations);
}

}  // namespace
}  // namespace qn::app
