/*
 * Covers which links may be handed to the outside and how the autostart entry is written, read and
 * removed. opens_outside is checked by a table of URLs. The autostart part first compares the text
 * of an entry, then walks a real file in the temporary directory through enabling, hiding and
 * disabling, each step relying on the state the one before it left.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/desktop/autostart.h"
#include "app/desktop/opener.h"

namespace qn::app {
namespace {

TEST(Opener, OnlyWebMailAndPhoneLinksOpenOutside) {
    struct Case {
        const char* url;
        bool outside;
    };
    const Case cases[] = {
        {"https://example.com/a", true}, {"HTTP://example.com", true}, {"mailto:a@b.c", true},
        {"tel:+7123", true},            {"file:///etc/passwd", false}, {"qn://localhost/x", false},
        {"javascript:alert(1)", false}, {"", false},                   {"httpx://a", false},
    };
    for (const auto& c : cases) EXPECT_EQ(opens_outside(c.url), c.outside) << c.url;
}

TEST(Autostart, EntryQuotesTheExecutableAndAddsTheFlag) {
    // Inside the quoted Exec value a dollar sign and a double quote each get a backslash, so $x"y
    // becomes \$x\"y; the spaces need only the quotes.
    EXPECT_EQ(autostart_entry_text("QN Veduzade", "/opt/QN Veduzade/QN $x\"y"),
              "[Desktop Entry]\nType=Application\nName=QN Veduzade\n"
              "Exec=\"/opt/QN Veduzade/QN \\$x\\\"y\" --autostart\nX-GNOME-Autostart-enabled=true\n");
}

TEST(Autostart, EnableDisableAndASwitchedOffEntry) {
    const auto dir = std::filesystem::temp_directory_path() / "qn-autostart-test";
    // The directory name is fixed, so whatever an earlier run left there has to go before the
    // first check expects no entry.
    std::filesystem::remove_all(dir);
    const auto entry = dir / "autostart" / "app.desktop";
    EXPECT_FALSE(autostart_is_enabled(entry));
    // Neither the directory nor its autostart folder exists at this point, so enabling has to
    // create them as well as the file.
    ASSERT_TRUE(autostart_enable(entry, "QN Veduzade", "/usr/bin/qn"));
    EXPECT_TRUE(autostart_is_enabled(entry));
    {
        // The inner block closes the stream, which puts the added line into the file before it is
        // read again.
        std::ofstream out(entry, std::ios::app);
        out << "Hidden=true\n";
    }
    EXPECT_FALSE(autostart_is_enabled(entry)) << "a desktop that hides the entry has switched it off";
    ASSERT_TRUE(autostart_disable(entry));
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_TRUE(autostart_disable(entry)) << "removing what is not there is no failure";
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace qn::app
