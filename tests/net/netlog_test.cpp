#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "net/netlog.h"

namespace qn::net {
namespace {

struct MaskCase {
    const char* in;
    const char* out;
};

TEST(MaskUserName, PathsAddressesAndNameWords) {
    const MaskCase cases[] = {
        {R"(путь C:\Users\ivan\AppData\Local\x\log.txt)", "путь log.txt"},
        {R"(\\server\share\)", "share"},
        {R"(\\)", "<путь>"},
        {"/home/ivan/.config/qn/a.json ok", "a.json ok"},
        {"ошибка у ivan", "ошибка у <пользователь>"},
        {"ivanov vivan ivan.txt", "ivanov vivan <пользователь>.txt"},
        {"https://host/p?key=abc,", "https://host/p,"},
        {"https://host/p?key=abc", "https://host/p"},
        {"(https://host/a?b)", "(https://host/a)"},
        {"https://host/p#frag).", "https://host/p)."},
        {"file:///C:/Users/ivan/x", "file:///C:/Users/<пользователь>/x"},
        {"«ivan» 'ivan'", "«<пользователь>» '<пользователь>'"},
        {" \tivan\n", " \t<пользователь>\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(mask_user_name_as(c.in, "ivan"), c.out) << c.in;
}

TEST(MaskUserName, ShortNamesAndEnvironment) {
    EXPECT_EQ(mask_name_word("a b a", "a"), "a b a");              // one byte: off
    EXPECT_EQ(mask_name_word("я и ябеда", "я"), "<пользователь> и ябеда");  // two bytes: on
    ::setenv("USERNAME", "  petr ", 1);
    EXPECT_EQ(mask_user_name("petr ушёл"), "<пользователь> ушёл");
    ::unsetenv("USERNAME");
    ::setenv("USER", "olga", 1);
    EXPECT_EQ(mask_user_name("olga"), "<пользователь>");
}

TEST(Netlog, KeepsTheNewest80StampedLines) {
    netlog_clear();
    for (int i = 1; i <= 5; ++i) netlog_push("line " + std::to_string(i));
    auto five = netlog_tail(20);
    ASSERT_EQ(five.size(), 5u);
    EXPECT_TRUE(std::regex_match(five[0], std::regex(R"(\d\d:\d\d:\d\d [+-]\d\d:\d\d line 1)"))) << five[0];
    for (int i = 6; i <= 81; ++i) netlog_push("line " + std::to_string(i));
    auto all = netlog_tail(1000);
    ASSERT_EQ(all.size(), 80u);
    EXPECT_TRUE(all.front().ends_with(" line 2"));
    EXPECT_TRUE(all.back().ends_with(" line 81"));
    netlog_clear();
}

TEST(Netlog, MasksWhatItStores) {
    netlog_clear();
    ::setenv("USERNAME", "ivan", 1);
    netlog_push("загрузка: /home/ivan/models/a.gguf для ivan");
    ::unsetenv("USERNAME");
    ASSERT_EQ(netlog_tail(1).size(), 1u);
    EXPECT_TRUE(netlog_tail(1)[0].ends_with(" загрузка: a.gguf для <пользователь>"));
    netlog_clear();
}

}  // namespace
}  // namespace qn::net
